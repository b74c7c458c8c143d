#include "foundation/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "replacement_character.h"
#include "stack/text.h"

namespace {

std::string Decode(const std::string& bytes) {
  return SanitizedUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace

TEST(SanitizedUtf8, KeepsWellFormedText) {
  for (const std::string text :
       {"", "BuildInfo",
        "Gr\xC3\xBC\xC3\x9F"
        "e",
        "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF"})
    EXPECT_EQ(Decode(text), text);
}

TEST(SanitizedUtf8, ReplacesEachControlCharacter) {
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

TEST(SanitizedUtf8, ReplacesSeparatorsAndBidirectionalFormatting) {
  const char* const replaced[] = {
      "\xE2\x80\xA8",  // U+2028 line separator
      "\xE2\x80\xA9",  // U+2029 paragraph separator
      "\xE2\x80\xAA",  // U+202A left-to-right embedding
      "\xE2\x80\xAB",  // U+202B right-to-left embedding
      "\xE2\x80\xAC",  // U+202C pop directional formatting
      "\xE2\x80\xAD",  // U+202D left-to-right override
      "\xE2\x80\xAE",  // U+202E right-to-left override
      "\xE2\x81\xA6",  // U+2066 left-to-right isolate
      "\xE2\x81\xA7",  // U+2067 right-to-left isolate
      "\xE2\x81\xA8",  // U+2068 first strong isolate
      "\xE2\x81\xA9",  // U+2069 pop directional isolate
  };
  for (const std::string character : replaced)
    EXPECT_EQ(Decode("a" + character + "b"), "a" + kFffd + "b") << character;
}

TEST(SanitizedUtf8, KeepsRightToLeftTextAndItsMarks) {
  for (const std::string text : {
           "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",  // Hebrew
           "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",  // Arabic
           "a\xE2\x80\x8E"
           "b\xE2\x80\x8F"
           "c\xD8\x9C",     // the marks LRM, RLM, ALM
           "\xE2\x80\xA7",  // U+2027, next to the separators
           "\xE2\x80\xAF",  // U+202F, next to the overrides
           "\xE2\x81\xA5",  // U+2065, next to the isolates
           "\xE2\x81\xAA",  // U+206A
       })
    EXPECT_EQ(Decode(text), text);
}

TEST(SanitizedUtf8, ReplacesEachMaximalIllFormedSubpart) {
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

TEST(SanitizedUtf8, NeverReadsPastTheLength) {
  // The buffer continues with a valid continuation; only `length` counts.
  const unsigned char bytes[] = {'x', 0xC3, 0xA9};
  EXPECT_EQ(SanitizedUtf8(bytes, 2), "x" + kFffd);
  EXPECT_EQ(SanitizedUtf8(bytes, 0), "");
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

// Printable ASCII goes over a word at a time: whatever is not, at any place
// in a word, in the last word that overlaps the one before it, or in the
// bytes that are fewer than a word, is found there all the same.
TEST(SanitizedUtf8, FindsWhatIsNotPrintableAsciiAtEveryPlaceOfALongText) {
  const std::string ascii = "ABCDEFGHIJKLMNOPQRSTU";  // two words and a tail
  const struct {
    std::string bytes;
    std::string expected;
  } inserted[] = {
      {std::string(1, '\0'), kFffd},
      {"\x1F", kFffd},
      {"\x7F", kFffd},
      {"\x80", kFffd},
      {"\xC2\x9B", kFffd},
      {"\xE2\x80\xAE", kFffd},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {" ", " "},
      {"~", "~"},
  };
  for (const auto& what : inserted) {
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
      for (const std::size_t length : {std::size_t{3}, std::size_t{8}, ascii.size()}) {
        const std::string text = ascii.substr(0, length);
        if (at > text.size()) continue;
        EXPECT_EQ(Decode(text.substr(0, at) + what.bytes + text.substr(at)),
                  text.substr(0, at) + what.expected + text.substr(at))
            << "at " << at << " of " << length;
      }
    }
  }
}

// Storage kept between calls: what is before `at` stays, what is past the end
// is left over, and text that takes three times its bytes still fits.
TEST(PutSanitizedUtf8, WritesFromAtOnAndGrowsAsNeeded) {
  std::string storage = "kept|left over from before, longer than what comes";
  const std::string ascii = "Variable 582";
  const auto put = [&storage](const std::string& bytes) {
    return PutSanitizedUtf8(storage, 5, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
  };
  std::size_t end = put(ascii);
  EXPECT_EQ(storage.substr(0, end), "kept|" + ascii);
  const std::string invalid(100, '\xFF');
  end = put(invalid);
  std::string replaced;
  for (int i = 0; i < 100; ++i) replaced += kFffd;
  EXPECT_EQ(storage.substr(0, end), "kept|" + replaced);
  end = put("");
  EXPECT_EQ(end, 5u);
}
