// Texts for the console made from the stack's own values: strings and status
// codes.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <string>

// The text of a stack String: exactly `length` bytes read as UTF-8 and
// sanitised (SanitizedUtf8); a length of 0 gives the empty text, whatever
// the pointer holds.
std::string TextOf(const UA_String& string);
// The same, written into `storage` from `at` on, as PutSanitizedUtf8 writes
// it; returns where it ends.
std::size_t PutTextOf(std::string& storage, std::size_t at, const UA_String& string);

// A status code as the console shows it: "0x" and upper-case hexadecimal
// digits without leading zeros, e.g. "0x80020000".
std::string StatusCodeText(UA_StatusCode status);
