// The stack's log lines as the console shows them.
#pragma once

#include <string>
#include <string_view>

// When a line is logged: the local time, and the local offset from UTC.
struct LogTime {
  int year;
  unsigned month;
  unsigned day;
  unsigned hour;
  unsigned minute;
  unsigned second;
  unsigned millisecond;
  long long utcOffsetSeconds;
};

// Whether the level name is coloured with ANSI escape sequences.
enum class LevelColours { kAnsi, kNone };

// One log line, byte for byte as open62541's stdout logger writes it, e.g.
// "[2026-05-10 12:30:00.042 (UTC+0100)] info/server\tmessage\n" (with
// colours, the level is preceded by its colour and the category followed by
// the reset). `level` and `category` are the stack's own numbers (300 info,
// 3 server, ...); a level outside its range counts as fatal, an unknown
// category is named "unknown". The message goes through SanitizedUtf8, tabs
// excepted, so nothing in it breaks the line or drives the terminal.
std::string LogLine(int level, int category, const LogTime& time, std::string_view message,
                    LevelColours colours);
