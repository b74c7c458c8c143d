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
#include "strict_utf8.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = SanitizedUtf8(data, size);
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
