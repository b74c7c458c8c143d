// An independent strict UTF-8 decoder and the characters that must never
// reach the console, shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <string>

// The code points of well-formed UTF-8, or false when `text` is not
// well-formed.
inline bool CodePoints(const std::string& text, std::u32string& out) {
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

inline bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
inline bool IsSeparator(char32_t c) { return c == 0x2028 || c == 0x2029; }
inline bool IsBidiFormatting(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
inline bool IsBanned(char32_t c) { return IsControl(c) || IsSeparator(c) || IsBidiFormatting(c); }
