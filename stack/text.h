#pragma once

#include <open62541/types.h>

#include <string>

// The text of a stack String: exactly `length` bytes decoded as UTF-8; a
// length of 0 gives the empty text, whatever the pointer holds.
std::string TextOf(const UA_String& string);
