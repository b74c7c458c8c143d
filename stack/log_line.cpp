#include "stack/log_line.h"

#include <cstddef>
#include <cstdio>

#include "foundation/utf8.h"

namespace {

constexpr const char* kLevelNames[] = {"trace", "debug", "info", "warn", "error", "fatal"};
constexpr const char* kLevelColours[] = {"", "", "\x1B[32m", "\x1B[33m", "\x1B[31m", "\x1B[35m"};
constexpr char kColourReset[] = "\x1B[0m";
constexpr const char* kCategoryNames[] = {"network", "channel",     "session",  "server",
                                          "client",  "application", "security", "eventloop",
                                          "pubsub",  "discovery"};
constexpr int kCategoryCount = static_cast<int>(sizeof kCategoryNames / sizeof kCategoryNames[0]);

std::size_t LevelSlot(int level) {
  const int slot = level / 100 - 1;
  return slot < 0 || slot > 5 ? 5 : static_cast<std::size_t>(slot);
}

const char* CategoryName(int category) {
  return category >= 0 && category < kCategoryCount ? kCategoryNames[category] : "unknown";
}

// The stack prints the offset in hundredths of an hour: UTC+1 is "+0100",
// UTC+5:30 "+0550".
int OffsetField(long long utcOffsetSeconds) { return static_cast<int>(utcOffsetSeconds / 36); }

std::string Timestamp(const LogTime& time) {
  char text[128];
  std::snprintf(text, sizeof text, "[%04u-%02u-%02u %02u:%02u:%02u.%03u (UTC%+05d)] ",
                static_cast<unsigned>(time.year), time.month, time.day, time.hour, time.minute,
                time.second, time.millisecond, OffsetField(time.utcOffsetSeconds));
  return text;
}

// The message as SanitizedUtf8 shows it, except that tabs stay: they neither
// break the line nor drive the terminal, and the stack lays out some of its
// messages with them. A tab is never part of a longer sequence, so decoding
// the pieces between tabs replaces exactly what decoding the whole would.
void AppendMessage(std::string_view message, std::string& line) {
  for (std::size_t start = 0;;) {
    const std::size_t tab = message.find('\t', start);
    const std::string_view piece = message.substr(start, tab - start);
    line += SanitizedUtf8(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    if (tab == std::string_view::npos) return;
    line += '\t';
    start = tab + 1;
  }
}

}  // namespace

std::string LogLine(int level, int category, const LogTime& time, std::string_view message,
                    LevelColours colours) {
  const bool ansi = colours == LevelColours::kAnsi;
  const std::size_t slot = LevelSlot(level);
  std::string line = Timestamp(time);
  if (ansi) line += kLevelColours[slot];
  line += kLevelNames[slot];
  line += '/';
  line += CategoryName(category);
  if (ansi) line += kColourReset;
  line += '\t';
  AppendMessage(message, line);
  line += '\n';
  return line;
}
