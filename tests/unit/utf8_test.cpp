#include "foundation/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "stack/text.h"

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

std::string Decode(const std::string& bytes) {
  return DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace

TEST(DecodeUtf8, KeepsWellFormedText) {
  for (const std::string text :
       {"", "BuildInfo",
        "Gr\xC3\xBC\xC3\x9F"
        "e",
        "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF"})
    EXPECT_EQ(Decode(text), text);
}

TEST(DecodeUtf8, ReplacesEachControlCharacter) {
  const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {std::string("a\0b", 3), "a" + kFffd + "b"},
      {"x\r\n[Object] fake", "x" + kFffd + kFffd + "[Object] fake"},
      {"\nProductName     : FAKE", kFffd + "ProductName     : FAKE"},
      {"\x1B[2J\x1B]0;title\x07", kFffd + "[2J" + kFffd + "]0;title" + kFffd},
      {"\x01\x08\t\x1F", kFffd + kFffd + kFffd + kFffd},
      {"del\x7F", "del" + kFffd},
      {"\xC2\x80\xC2\x9B"
       "1m\xC2\x9F",
       kFffd + kFffd + "1m" + kFffd},                        // C1: first, CSI, last
      {"\xC2\xA0 \x20~\xC2\xBF", "\xC2\xA0 \x20~\xC2\xBF"},  // the neighbours stay
      {"\xC2\n", kFffd + kFffd},                             // a truncated lead, then a control
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << c.bytes;
}

TEST(DecodeUtf8, ReplacesEachMaximalIllFormedSubpart) {
  const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"\x80", kFffd},  // stray continuation
      {"a\xFF"
       "b",
       "a" + kFffd + "b"},                                  // never valid
      {"\xC0\xAF", kFffd + kFffd},                          // overlong lead
      {"\xE0\x80\xAF", kFffd + kFffd + kFffd},              // overlong three-byte
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
      {"\xE2\x82", kFffd},                                  // truncated at the end
      {"\xE2\x82"
       "A",
       kFffd + "A"},  // truncated before ASCII
      {"\xF0\x9F\x98"
       "\xC3\xA9",
       kFffd + "\xC3\xA9"},
      {"\xC3", kFffd},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected);
}

TEST(DecodeUtf8, NeverReadsPastTheLength) {
  // The buffer continues with a valid continuation; only `length` counts.
  const unsigned char bytes[] = {'x', 0xC3, 0xA9};
  EXPECT_EQ(DecodeUtf8(bytes, 2), "x" + kFffd);
  EXPECT_EQ(DecodeUtf8(bytes, 0), "");
}

TEST(TextOf, TakesExactlyTheStringsLength) {
  char bytes[] = "ProductName-and-more";
  UA_String string{11, reinterpret_cast<UA_Byte*>(bytes)};
  EXPECT_EQ(TextOf(string), "ProductName");
  UA_String empty{0, reinterpret_cast<UA_Byte*>(bytes)};
  EXPECT_EQ(TextOf(empty), "");
  UA_String null{0, nullptr};
  EXPECT_EQ(TextOf(null), "");
}
