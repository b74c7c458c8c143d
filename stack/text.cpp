#include "stack/text.h"

#include "shell/utf8.h"

std::string TextOf(const UA_String& string) {
  if (string.length == 0 || string.data == nullptr) return {};
  return DecodeUtf8(string.data, string.length);
}
