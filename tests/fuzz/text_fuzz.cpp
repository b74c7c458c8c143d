// Fuzz target: text from a server as the client decodes it. Checks that the
// result is well-formed UTF-8 without control characters, line or paragraph
// separators and bidirectional formatting characters, that text which is
// already all that comes out unchanged, and (under AddressSanitizer) that no
// byte past the given length is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/utf8.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// An independent strict decoder: the code points of well-formed UTF-8, or
// false when `text` is not well-formed.
bool CodePoints(const std::string& text, std::u32string& out) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > text.size()) return false;
    char32_t value = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
      return false;
    out.push_back(value);
    i += length;
  }
  return true;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool IsSeparator(char32_t c) { return c == 0x2028 || c == 0x2029; }
bool IsBidiFormatting(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
bool IsBanned(char32_t c) { return IsControl(c) || IsSeparator(c) || IsBidiFormatting(c); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = DecodeUtf8(data, size);
  std::u32string decoded;
  Require(CodePoints(text, decoded));
  for (const char32_t c : decoded) Require(!IsBanned(c));
  Require(decoded.size() <= size);
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::u32string original;
  bool clean = CodePoints(input, original);
  for (const char32_t c : original) clean = clean && !IsBanned(c);
  if (clean) Require(text == input);
  return 0;
}
