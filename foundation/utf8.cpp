#include "foundation/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

constexpr std::uint64_t kEachByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

bool IsPrintableAscii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// Whether every byte of `word` is printable ASCII, the bytes each on their
// own: below 0x80, adding 1 sets a byte's high bit only for DEL, adding 0x60
// only from the space on, and neither carries into the next byte.
bool AllPrintableAscii(std::uint64_t word) {
  const std::uint64_t low = word & ~kHighBits;
  return ((word | (low + kEachByte) | ~(low + 0x60 * kEachByte)) & kHighBits) == 0;
}

constexpr std::size_t kWord = sizeof(std::uint64_t);

// The most one step below writes: a word of ASCII, or a character of four
// bytes.
constexpr std::size_t kLongestStep = kWord;

struct Part {
  char* out;
  std::size_t read;
};

// Sanitises `bytes` into [out, end) until they are read or the room left is
// less than a step. Printable ASCII goes over a word at a time while it
// lasts.
Part PutPart(char* out, const char* end, const unsigned char* bytes, std::size_t length) {
  std::size_t i = 0;
  while (i < length && end - out >= static_cast<std::ptrdiff_t>(kLongestStep)) {
    std::uint64_t word;
    if (length - i >= kWord) {
      std::memcpy(&word, bytes + i, kWord);
      if (AllPrintableAscii(word)) {
        std::memcpy(out, &word, kWord);
        out += kWord;
        i += kWord;
        continue;
      }
    }
    if (IsPrintableAscii(bytes[i])) {
      *out++ = static_cast<char>(bytes[i++]);
      continue;
    }
    const Sequence sequence = NextSequence(bytes + i, length - i);
    if (sequence.wellFormed && !IsReplaced(CodePointOf(bytes + i, sequence.length)))
      out = std::copy_n(reinterpret_cast<const char*>(bytes + i), sequence.length, out);
    else
      out = std::copy_n(kReplacement, sizeof kReplacement - 1, out);
    i += sequence.length;
  }
  return {out, i};
}

// Text of printable ASCII only, as nearly all names are, goes over as it is,
// a word at a time and its last bytes as its last word, which overlaps the
// one before. False at the first word that is not printable ASCII, with
// `out` written in part. At least a word of `bytes`.
bool CopiedAsPrintableAscii(char* out, const unsigned char* bytes, std::size_t length) {
  std::uint64_t word;
  for (std::size_t i = 0; i + kWord < length; i += kWord) {
    std::memcpy(&word, bytes + i, kWord);
    if (!AllPrintableAscii(word)) return false;
    std::memcpy(out + i, &word, kWord);
  }
  std::memcpy(&word, bytes + length - kWord, kWord);
  if (!AllPrintableAscii(word)) return false;
  std::memcpy(out + length - kWord, &word, kWord);
  return true;
}

}  // namespace

// Room for the rest as it is, and a step more, until all is read: replaced
// bytes take more, but most text has none.
std::size_t PutSanitizedUtf8(std::string& storage, std::size_t at, const unsigned char* bytes,
                             std::size_t length) {
  for (std::size_t read = 0; read < length;) {
    const std::size_t room = length - read + kLongestStep;
    if (storage.size() < at + room) storage.resize(at + room);
    if (read == 0 && length >= kWord && CopiedAsPrintableAscii(storage.data() + at, bytes, length))
      return at + length;
    const Part part =
        PutPart(storage.data() + at, storage.data() + storage.size(), bytes + read, length - read);
    at = static_cast<std::size_t>(part.out - storage.data());
    read += part.read;
  }
  return at;
}

std::string SanitizedUtf8(const unsigned char* bytes, std::size_t length) {
  std::string text;
  text.resize(PutSanitizedUtf8(text, 0, bytes, length));
  return text;
}
