#include "foundation/utf8.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of a well-formed sequence starting at `bytes`, or 0. Follows the
// table of well-formed byte sequences in the Unicode standard (3.9, D92).
std::size_t WellFormedLength(const unsigned char* bytes, std::size_t available) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (available < 2 || bytes[1] < low || bytes[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (i >= available || !IsContinuation(bytes[i])) return 0;
  return length;
}

// How many bytes of an ill-formed sequence form its maximal subpart: the lead
// byte and the continuation bytes that could still have begun a valid one.
std::size_t MaximalSubpartLength(const unsigned char* bytes, std::size_t available) {
  const unsigned char lead = bytes[0];
  std::size_t length = 1;
  if (lead < 0xC2 || lead > 0xF4 || available < 2) return 1;
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (bytes[1] < low || bytes[1] > high) return 1;
  const std::size_t full = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  while (length < full && length < available && (length == 1 || IsContinuation(bytes[length])))
    ++length;
  return length;
}

// C0 controls and DEL are single bytes; the C1 controls U+0080 to U+009F are
// C2 80 to C2 9F.
bool IsControl(const unsigned char* sequence, std::size_t length) {
  if (length == 1) return sequence[0] < 0x20 || sequence[0] == 0x7F;
  return length == 2 && sequence[0] == 0xC2 && sequence[1] <= 0x9F;
}

}  // namespace

std::string DecodeUtf8(const unsigned char* bytes, std::size_t length) {
  std::string text;
  text.reserve(length);
  std::size_t i = 0;
  while (i < length) {
    const std::size_t valid = WellFormedLength(bytes + i, length - i);
    if (valid > 0 && IsControl(bytes + i, valid)) {
      text += kReplacement;
      i += valid;
    } else if (valid > 0) {
      text.append(reinterpret_cast<const char*>(bytes + i), valid);
      i += valid;
    } else {
      text += kReplacement;
      i += MaximalSubpartLength(bytes + i, length - i);
    }
  }
  return text;
}
