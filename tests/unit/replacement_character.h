// U+FFFD in UTF-8: what stands in for a character the console does not pass on.
#pragma once

#include <string>

inline const std::string kFffd = "\xEF\xBF\xBD";
