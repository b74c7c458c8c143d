// The walk's line for one reference: two spaces per level of depth, the node
// class in square brackets, the target's display name.
#pragma once

#include <open62541/types.h>

#include <cstdint>
#include <string>
#include <string_view>

// The name written for a node class: "Object", "Variable", ... or "Unknown".
std::string_view NodeClassName(UA_NodeClass nodeClass);

// Makes the line in `storage` and returns it. `storage` is kept between
// lines (deep levels make long lines): it grows to the longest line made and
// is not shrunk, so the line is what is returned, not all of `storage`.
std::string_view FormatReferenceLine(std::int32_t depth, const UA_ReferenceDescription& reference,
                                     std::string& storage);
