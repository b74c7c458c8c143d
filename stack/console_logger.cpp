#include "stack/console_logger.h"

#include <open62541/types.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/console.h"
#include "stack/log_line.h"

namespace {

// The library colours the level on POSIX systems only.
#ifdef UA_ARCHITECTURE_POSIX
constexpr LevelColours kColours = LevelColours::kAnsi;
#else
constexpr LevelColours kColours = LevelColours::kNone;
#endif

// The library's stdout logger formats each message into a buffer of this
// size, so a longer one is cut at the same byte.
constexpr std::size_t kMessageBufferSize = 512;

LogTime CurrentLogTime() {
  const UA_Int64 offset = UA_DateTime_localTimeUtcOffset();
  const UA_DateTimeStruct local = UA_DateTime_toStruct(UA_DateTime_now() + offset);
  return {local.year, local.month, local.day,      local.hour,
          local.min,  local.sec,   local.milliSec, offset / UA_DATETIME_SEC};
}

// The message as the library's formatter gives it (with its own %S, %N and
// %Q), up to the first NUL byte as printf would print it.
std::string_view FormatMessage(char (&buffer)[kMessageBufferSize], const char* format,
                               va_list args) {
  UA_String text{kMessageBufferSize, reinterpret_cast<UA_Byte*>(buffer)};
  UA_String_vformat(&text, format, args);
  return {buffer, strnlen(buffer, kMessageBufferSize)};
}

// No exception may cross the stack's C frames: a line that cannot be made
// is not written.
void WriteLogLine(UA_LogLevel level, UA_LogCategory category, const LogTime& time,
                  std::string_view message) noexcept {
  try {
    WriteLogLines(LogLine(level, category, time, message, kColours));
  } catch (...) {
  }
}

LogLineFilter filter = nullptr;

// A line the filter passes over is never made.
void Log(void* context, UA_LogLevel level, UA_LogCategory category, const char* format,
         va_list args) {
  const auto minimumLevel = static_cast<UA_LogLevel>(reinterpret_cast<std::uintptr_t>(context));
  if (level < minimumLevel) return;
  if (filter && !filter(level, category, format)) return;
  const LogTime time = CurrentLogTime();
  char buffer[kMessageBufferSize] = {};
  WriteLogLine(level, category, time, FormatMessage(buffer, format, args));
}

}  // namespace

UA_Logger ConsoleLoggerWithLevel(UA_LogLevel minimumLevel) {
  return {Log, reinterpret_cast<void*>(static_cast<std::uintptr_t>(minimumLevel)), nullptr};
}

UA_Logger* ConsoleLogger() {
  static UA_Logger logger = ConsoleLoggerWithLevel(UA_LOGLEVEL_INFO);
  return &logger;
}

void FilterConsoleLog(LogLineFilter lineFilter) { filter = lineFilter; }

std::string OwnLogLine(UA_LogLevel level, UA_LogCategory category, std::string_view message) {
  return LogLine(level, category, CurrentLogTime(), message, kColours);
}
