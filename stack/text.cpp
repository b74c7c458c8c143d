/*
 * Screens out empty stack strings before the UTF-8 sanitiser, so a null pointer never reaches it,
 * whatever length comes with it.
 */
#include "stack/text.h"

#include <cstdio>

#include "foundation/utf8.h"

std::string TextOf(const UA_String& string) {
  if (string.length == 0 || string.data == nullptr) return {};
  return SanitizedUtf8(string.data, string.length);
}

std::size_t PutTextOf(std::string& storage, std::size_t at, const UA_String& string) {
  if (string.length == 0 || string.data == nullptr) return at;
  return PutSanitizedUtf8(storage, at, string.data, string.length);
}

std::string StatusCodeText(UA_StatusCode status) {
  // Eleven bytes suffice for a 32-bit code: the prefix, eight digits and the NUL.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(status));
  return text;
}
