#include "foundation/utf8.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// One sequence of the input: how many bytes it takes, and whether they form
// a character.
struct Sequence {
  std::size_t length;
  bool wellFormed;
};

// Walks the table of well-formed byte sequences in the Unicode standard (3.9,
// D92) from the lead byte at `bytes`. An ill-formed sequence takes its
// maximal subpart: the lead and the bytes that could still have begun a
// well-formed one (at least the lead).
Sequence NextSequence(const unsigned char* bytes, std::size_t available) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return {1, true};
  std::size_t full = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    full = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    full = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    full = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t length = 1;
  while (length < full && length < available) {
    const unsigned char byte = bytes[length];
    const bool fits = length == 1 ? byte >= low && byte <= high : IsContinuation(byte);
    if (!fits) break;
    ++length;
  }
  return {length, length == full};
}

char32_t CodePointOf(const unsigned char* sequence, std::size_t length) {
  if (length == 1) return sequence[0];
  char32_t value = sequence[0] & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (sequence[i] & 0x3Fu);
  return value;
}

// Characters that would break a line or drive the terminal: the C0 controls,
// DEL and the C1 controls; and those that change what a terminal or viewer
// shows around them: the line and paragraph separators (U+2028, U+2029), the
// bidirectional embeddings and overrides (U+202A to U+202E) and isolates
// (U+2066 to U+2069).
bool IsReplaced(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

// Printable ASCII, nearly all that names hold, goes over in runs.
void AppendSanitizedUtf8(std::string& text, const unsigned char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length;) {
    std::size_t run = i;
    while (run < length && bytes[run] >= 0x20 && bytes[run] < 0x7F) ++run;
    if (run != i) {
      text.append(reinterpret_cast<const char*>(bytes + i), run - i);
      i = run;
      continue;
    }
    const Sequence sequence = NextSequence(bytes + i, length - i);
    if (sequence.wellFormed && !IsReplaced(CodePointOf(bytes + i, sequence.length)))
      text.append(reinterpret_cast<const char*>(bytes + i), sequence.length);
    else
      text += kReplacement;
    i += sequence.length;
  }
}

std::string SanitizedUtf8(const unsigned char* bytes, std::size_t length) {
  std::string text;
  text.reserve(length);
  AppendSanitizedUtf8(text, bytes, length);
  return text;
}
