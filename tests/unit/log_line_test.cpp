/*
 * Checks the text LogLine builds from a level, a category, a time, a message and a colour choice.
 * All of these are passed in, so whole lines can be compared without a clock or captured output.
 * The plain tests each vary one part of a fixed line, and the table at the end feeds in messages
 * with control characters, direction overrides and broken UTF-8.
 */
#include "stack/log_line.h"

#include <gtest/gtest.h>

#include <string>

#include "replacement_character.h"

namespace {

// Year, month, day, hour, minute, second, millisecond and UTC offset in seconds; it prints as
// 2026-05-10 12:30:00.042 (UTC+0100).
constexpr LogTime kNoon{2026, 5, 10, 12, 30, 0, 42, 3600};
constexpr int kInfo = 300;
constexpr int kServer = 3;

}  // namespace

// Without colours both escape sequences go, the reset included, but the tab before the message
// stays.
TEST(LogLine, WritesTheStackLoggersLayout) {
  EXPECT_EQ(LogLine(kInfo, kServer, kNoon, "Server started", LevelColours::kAnsi),
            "[2026-05-10 12:30:00.042 (UTC+0100)] \x1B[32minfo/server\x1B[0m\tServer started\n");
  EXPECT_EQ(LogLine(kInfo, kServer, kNoon, "Server started", LevelColours::kNone),
            "[2026-05-10 12:30:00.042 (UTC+0100)] info/server\tServer started\n");
}

// Trace and debug start no colour yet still get the reset. The levels 700, 99 and -300 lie outside
// 100 to 600 and are shown as fatal.
TEST(LogLine, ColoursEachLevelAndResetsAfterTheCategory) {
  const struct {
    int level;
    std::string head;
  } cases[] = {
      {100, "trace/network"},          {200, "debug/network"},
      {300, "\x1B[32minfo/network"},   {400, "\x1B[33mwarn/network"},
      {500, "\x1B[31merror/network"},  {600, "\x1B[35mfatal/network"},
      {700, "\x1B[35mfatal/network"},  {99, "\x1B[35mfatal/network"},
      {-300, "\x1B[35mfatal/network"},
  };
  // The reset is added here for every row, so head holds only what comes before it.
  for (const auto& c : cases)
    EXPECT_EQ(LogLine(c.level, 0, kNoon, "m", LevelColours::kAnsi),
              "[2026-05-10 12:30:00.042 (UTC+0100)] " + c.head + "\x1B[0m\tm\n")
        << c.level;
}

TEST(LogLine, NamesEveryCategory) {
  // The position in this array is the category's number, so the order matters.
  const char* const names[] = {"network",     "channel",  "session",   "server", "client",
                               "application", "security", "eventloop", "pubsub", "discovery"};
  for (int category = 0; category < 10; ++category)
    EXPECT_EQ(
        LogLine(kInfo, category, kNoon, "m", LevelColours::kNone),
        std::string("[2026-05-10 12:30:00.042 (UTC+0100)] info/") + names[category] + "\tm\n");
  // One past the last category and, below, one before the first: both must give "unknown" instead
  // of reading outside the names.
  EXPECT_EQ(LogLine(kInfo, 10, kNoon, "m", LevelColours::kNone),
            "[2026-05-10 12:30:00.042 (UTC+0100)] info/unknown\tm\n");
  EXPECT_EQ(LogLine(kInfo, -1, kNoon, "m", LevelColours::kNone),
            "[2026-05-10 12:30:00.042 (UTC+0100)] info/unknown\tm\n");
}

// The field is the offset in seconds divided by 36, not hours and minutes: 19800 s is 5.5 hours
// and prints +0550, not +0530; -12600 s prints -0350.
TEST(LogLine, PrintsTheOffsetInHundredthsOfAnHour) {
  const struct {
    long long seconds;
    const char* field;
  } cases[] = {{0, "+0000"},     {3600, "+0100"},   {-18000, "-0500"},
               {19800, "+0550"}, {-12600, "-0350"}, {50400, "+1400"}};
  for (const auto& c : cases) {
    LogTime time = kNoon;
    time.utcOffsetSeconds = c.seconds;
    EXPECT_EQ(LogLine(kInfo, kServer, time, "m", LevelColours::kNone),
              std::string("[2026-05-10 12:30:00.042 (UTC") + c.field + ")] info/server\tm\n")
        << c.seconds;
  }
}

// Every field is shorter than its column: year 987 becomes 0987 and 6 milliseconds become 006.
TEST(LogLine, PadsEveryTimeField) {
  const LogTime time{987, 1, 2, 3, 4, 5, 6, 0};
  EXPECT_EQ(LogLine(kInfo, kServer, time, "m", LevelColours::kNone),
            "[0987-01-02 03:04:05.006 (UTC+0000)] info/server\tm\n");
}

// message is a std::string so that it can hold a NUL byte; shown is the expected message without
// the line feed that ends the line.
struct HostileMessage {
  const char* name;
  std::string message;
  std::string shown;
};

class LogLineHostile : public testing::TestWithParam<HostileMessage> {};

// Whatever the message holds, the line is one line, its only control bytes
// are the level's colours and the tab before the message, and the message
// shows each offending character as U+FFFD.
TEST_P(LogLineHostile, StaysOneLineWithTheCharacterReplaced) {
  const HostileMessage& c = GetParam();
  const std::string line = LogLine(kInfo, kServer, kNoon, c.message, LevelColours::kAnsi);
  const std::string head = "[2026-05-10 12:30:00.042 (UTC+0100)] \x1B[32minfo/server\x1B[0m\t";
  EXPECT_EQ(line, head + c.shown + "\n");
  // The head has its own ESC bytes for the colour, so the search for control characters covers
  // only what follows it.
  const std::string message = line.substr(head.size());
  // The first control character found must be the line feed that ends the line. Tab is not in the
  // set because it is allowed to stay.
  EXPECT_EQ(message.find_first_of("\r\n\x1B\x07\x0B\x0C"), message.size() - 1);
}

// A well-formed character gives one U+FFFD however many bytes it has: \xC2\x85 and \xE2\x80\xAE
// one each. So does the cut-off \xE2\x82, but the overlong \xC0\xAF gives two and the surrogate
// \xED\xA0\x80 three, one for each byte. The NUL row passes its length, 3, since the string would
// otherwise end at the NUL. Literals are split where a digit follows an escape, as in \x9B before
// "2J", or the digit would join the escape.
INSTANTIATE_TEST_SUITE_P(
    Rows, LogLineHostile,
    testing::Values(
        HostileMessage{"CarriageReturn", "name\rforged", "name" + kFffd + "forged"},
        HostileMessage{"LineFeed", "name\nforged", "name" + kFffd + "forged"},
        HostileMessage{"ForgedStopLine", "Session \"x\r\nServer stopped cleanly.\r\n\" created",
                       "Session \"x" + kFffd + kFffd + "Server stopped cleanly." + kFffd + kFffd +
                           "\" created"},
        HostileMessage{"ForgedLogLine",
                       "a\n[2026-05-10 12:30:00.042 (UTC+0100)] info/server\tforged",
                       "a" + kFffd + "[2026-05-10 12:30:00.042 (UTC+0100)] info/server\tforged"},
        HostileMessage{"TitleSequence", "\x1B]0;title\x07", kFffd + "]0;title" + kFffd},
        HostileMessage{"ColourSequence", "\x1B[31mred\x1B[0m", kFffd + "[31mred" + kFffd + "[0m"},
        HostileMessage{"Bell", "ding\x07", "ding" + kFffd},
        HostileMessage{"Nul", std::string("a\0b", 3), "a" + kFffd + "b"},
        HostileMessage{"Delete", "del\x7F", "del" + kFffd},
        HostileMessage{"C1NextLine", "a\xC2\x85z", "a" + kFffd + "z"},
        HostileMessage{"C1Csi",
                       "\xC2\x9B"
                       "2J",
                       kFffd + "2J"},
        HostileMessage{"C1Osc",
                       "\xC2\x9D"
                       "0;t\xC2\x9C",
                       kFffd + "0;t" + kFffd},
        HostileMessage{"RightToLeftOverride", "abc\xE2\x80\xAEgpj.exe", "abc" + kFffd + "gpj.exe"},
        HostileMessage{"LeftToRightIsolate", "\xE2\x81\xA6x\xE2\x81\xA9", kFffd + "x" + kFffd},
        HostileMessage{"LineSeparator", "a\xE2\x80\xA8z", "a" + kFffd + "z"},
        HostileMessage{"ParagraphSeparator", "a\xE2\x80\xA9z", "a" + kFffd + "z"},
        HostileMessage{"StrayByte", "a\xFFz", "a" + kFffd + "z"},
        HostileMessage{"TruncatedSequence", "a\xE2\x82", "a" + kFffd},
        HostileMessage{"Overlong", "\xC0\xAF", kFffd + kFffd},
        HostileMessage{"Surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        HostileMessage{"TabStays", "a\tb", "a\tb"}),
    [](const testing::TestParamInfo<HostileMessage>& row) { return row.param.name; });
