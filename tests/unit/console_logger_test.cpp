/*
 * Compares the lines of the console logger with those of the stack's own stdout logger, then
 * checks replaced characters, the lowest level written, the line filter and the server and client
 * objects that log through it. Messages pass through LogThrough, which packs its arguments into
 * the va_list a UA_Logger takes, while a StdoutCapture collects what reaches descriptor 1. Text()
 * ends the capture before it reads, so a check that fails afterwards prints to the real output.
 * The filter stays set after the call that installs it, so the test using it removes it before its
 * first check.
 */
#include "stack/console_logger.h"

#include <gtest/gtest.h>
#include <open62541/plugin/log_stdout.h>
#include <open62541/types.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "replacement_character.h"
#include "stack/logged_objects.h"

namespace {

// Standard output, where both loggers write, diverted to a file while the
// object lives.
class StdoutCapture {
 public:
  StdoutCapture() : file_(std::tmpfile()) {
    // Text buffered before the capture must leave for the old destination now; flushed after dup2,
    // it would land in the file and count as logger output.
    std::fflush(stdout);
    // The duplicate keeps the real output open while descriptor 1 points at the file; Restore
    // needs it to switch back.
    saved_ = dup(1);
    dup2(fileno(file_), 1);
  }
  ~StdoutCapture() {
    // Comes before fclose, so that descriptor 1 is back on the real output even when a test
    // returns without calling Text().
    Restore();
    std::fclose(file_);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Ends the capture, then reads the whole file. Lines logged after this call go to the real
  // output, so everything to be checked has to be written first.
  std::string Text() {
    Restore();
    std::string text;
    // Descriptor 1 shared its file offset with file_, so after the writes the position is at the
    // end and reading has to start over.
    std::rewind(file_);
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text += static_cast<char>(c);
    return text;
  }

 private:
  void Restore() {
    // saved_ is -1 once output is back, which makes the second call, from the destructor after
    // Text(), do nothing.
    if (saved_ < 0) return;
    // Pushes the last buffered lines into the file while descriptor 1 still points there; after
    // dup2 they would be missing from the captured text.
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
};

// Splits after each line feed and keeps it, so a comparison also covers the line ending. "a\nb"
// gives "a\n" and "b"; empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Stands in for the stack's variadic logging calls: a UA_Logger's log function takes a va_list,
// which can only be made inside a variadic function. The arguments have to match the format, as
// nothing here checks them.
void LogThrough(const UA_Logger& logger, UA_LogLevel level, UA_LogCategory category,
                const char* format, ...) {
  va_list args;
  va_start(args, format);
  logger.log(logger.context, level, category, format, args);
  va_end(args);
}

using Emit = void (*)(const UA_Logger&, UA_LogLevel, UA_LogCategory);

// One row: both loggers are made with minimumLevel and the message is sent at level. The message
// is a function rather than a format string because the argument types differ from row to row.
struct OrdinaryMessage {
  const char* name;
  UA_LogLevel minimumLevel;
  UA_LogLevel level;
  UA_LogCategory category;
  Emit emit;
};

void Plain(const UA_Logger& l, UA_LogLevel level, UA_LogCategory category) {
  LogThrough(l, level, category, "TCP network layer listening on opc.tcp://127.0.0.1:4840/");
}

// Mixes widths, precision and integer sizes. The message should read "Connection 7 | SecureChannel
// 42 | Session: 1.250 beef 123456789    -3|ab  |%".
void Formatted(const UA_Logger& l, UA_LogLevel level, UA_LogCategory category) {
  LogThrough(l, level, category, "Connection %i | SecureChannel %u | %s: %.3f %x %lu %5d|%-4s|%%",
             7, 42u, "Session", 1.25, 0xBEEFu, 123456789ul, -3, "ab");
}

// %S, %N and %Q are the stack's additions to printf and take the structures themselves, not
// pointers. UA_STRING and its relatives only wrap the literal, so nothing here is to be cleared.
void StackSpecifiers(const UA_Logger& l, UA_LogLevel level, UA_LogCategory category) {
  const UA_String name = UA_STRING(const_cast<char*>("urn:unconfigured:application"));
  const UA_NodeId node = UA_NODEID_STRING(1, const_cast<char*>("the.answer"));
  const UA_QualifiedName qualified = UA_QUALIFIEDNAME(2, const_cast<char*>("BrowseName"));
  LogThrough(l, level, category, "Session \"%S\" | node %N | browse name %Q", name, node,
             qualified);
}

// Characters of two, three and four bytes, then Arabic text with the marks U+200F and U+200E,
// which must come out just as the library prints them. The literal is split before "e", which
// would otherwise be read as another digit of the \x9F escape.
void Utf8(const UA_Logger& l, UA_LogLevel level, UA_LogCategory category) {
  LogThrough(l, level, category,
             "Gr\xC3\xBC\xC3\x9F"
             "e \xE2\x82\xAC 5 \xF0\x9F\x98\x80 %s",
             "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xE2\x80\x8F\xE2\x80\x8E");
}

void WithTab(const UA_Logger& l, UA_LogLevel level, UA_LogCategory category) {
  LogThrough(l, level, category, "column\tcolumn\t%s", "end");
}

// Longer than the stack's 511 bytes of message.
void LongAscii(const UA_Logger& l, UA_LogLevel level, UA_LogCategory category) {
  // The temporary string lives until the end of the whole call expression, so its c_str() stays
  // valid while the logger formats it.
  LogThrough(l, level, category, "%s", std::string(700, 'x').c_str());
}

// Cut after 511 bytes, at the end of a two-byte character.
void LongUtf8(const UA_Logger& l, UA_LogLevel level, UA_LogCategory category) {
  // The single "a" sets where the cut falls: 1 + 255 * 2 = 511 bytes, so the last character kept
  // is whole and nothing needs replacing.
  std::string text = "a";
  for (int i = 0; i < 300; ++i) text += "\xC3\xBC";
  LogThrough(l, level, category, "%s", text.c_str());
}

// printf stops at a NUL byte inside a stack String, and so the line ends there.
void StringWithNul(const UA_Logger& l, UA_LogLevel level, UA_LogCategory category) {
  // A list of characters instead of a literal keeps a terminator out: sizeof gives exactly 5, and
  // the length covers the NUL in the middle.
  char bytes[] = {'a', 'b', '\0', 'c', 'd'};
  const UA_String name{sizeof bytes, reinterpret_cast<UA_Byte*>(bytes)};
  LogThrough(l, level, category, "Session %S created", name);
}

// An empty message must still produce a line, since its row expects three of them.
void Empty(const UA_Logger& l, UA_LogLevel level, UA_LogCategory category) {
  LogThrough(l, level, category, "%s", "");
}

class ConsoleLoggerOrdinary : public testing::TestWithParam<OrdinaryMessage> {};

// The library's logger, ours, the library's again: when the two library
// lines match, the clock did not move in between, so ours must match them
// byte for byte. A few tries are enough for a millisecond without a tick.
TEST_P(ConsoleLoggerOrdinary, WritesTheLibrarysLineByteForByte) {
  const OrdinaryMessage& c = GetParam();
  const UA_Logger library = UA_Log_Stdout_withLevel(c.minimumLevel);
  const UA_Logger ours = ConsoleLoggerWithLevel(c.minimumLevel);
  for (int attempt = 0; attempt < 50; ++attempt) {
    // A fresh capture for each try, so lines of an earlier try cannot mix with these three.
    StdoutCapture capture;
    c.emit(library, c.level, c.category);
    c.emit(ours, c.level, c.category);
    c.emit(library, c.level, c.category);
    const std::string text = capture.Text();
    // Both loggers must stay silent below the minimum level. With no timestamp to compare, one try
    // settles it.
    if (c.level < c.minimumLevel) {
      EXPECT_EQ(text, "");
      return;
    }
    const std::vector<std::string> lines = Lines(text);
    // Guards the indexing below, and also fails if a message is spread over several lines.
    ASSERT_EQ(lines.size(), 3u) << text;
    // The library's two lines differ only when the time changed between them; such a try proves
    // nothing about ours and is repeated.
    if (lines[0] != lines[2]) continue;
    EXPECT_EQ(lines[1], lines[0]);
    return;
  }
  FAIL() << "the clock moved during every try";
}

// The rows go through the levels from trace to fatal and the ten categories, with each kind of
// message above. BeyondFatal sends level 700, which has no enumerator, and must still match the
// library. The two NotWritten rows take the silent branch. A row's name becomes part of the test's
// name, so it has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConsoleLoggerOrdinary,
    testing::Values(OrdinaryMessage{"PlainInfoNetwork", UA_LOGLEVEL_INFO, UA_LOGLEVEL_INFO,
                                    UA_LOGCATEGORY_NETWORK, Plain},
                    OrdinaryMessage{"TraceChannel", UA_LOGLEVEL_TRACE, UA_LOGLEVEL_TRACE,
                                    UA_LOGCATEGORY_SECURECHANNEL, Plain},
                    OrdinaryMessage{"DebugSession", UA_LOGLEVEL_TRACE, UA_LOGLEVEL_DEBUG,
                                    UA_LOGCATEGORY_SESSION, Formatted},
                    OrdinaryMessage{"WarningServer", UA_LOGLEVEL_INFO, UA_LOGLEVEL_WARNING,
                                    UA_LOGCATEGORY_SERVER, StackSpecifiers},
                    OrdinaryMessage{"ErrorClient", UA_LOGLEVEL_INFO, UA_LOGLEVEL_ERROR,
                                    UA_LOGCATEGORY_CLIENT, Utf8},
                    OrdinaryMessage{"FatalApplication", UA_LOGLEVEL_INFO, UA_LOGLEVEL_FATAL,
                                    UA_LOGCATEGORY_APPLICATION, WithTab},
                    OrdinaryMessage{"InfoSecurity", UA_LOGLEVEL_INFO, UA_LOGLEVEL_INFO,
                                    UA_LOGCATEGORY_SECURITY, Formatted},
                    OrdinaryMessage{"InfoEventLoop", UA_LOGLEVEL_INFO, UA_LOGLEVEL_INFO,
                                    UA_LOGCATEGORY_EVENTLOOP, LongAscii},
                    OrdinaryMessage{"WarningPubSub", UA_LOGLEVEL_INFO, UA_LOGLEVEL_WARNING,
                                    UA_LOGCATEGORY_PUBSUB, LongUtf8},
                    OrdinaryMessage{"ErrorDiscovery", UA_LOGLEVEL_INFO, UA_LOGLEVEL_ERROR,
                                    UA_LOGCATEGORY_DISCOVERY, Empty},
                    OrdinaryMessage{"NulInsideAString", UA_LOGLEVEL_INFO, UA_LOGLEVEL_INFO,
                                    UA_LOGCATEGORY_SESSION, StringWithNul},
                    OrdinaryMessage{"BeyondFatal", UA_LOGLEVEL_INFO, static_cast<UA_LogLevel>(700),
                                    UA_LOGCATEGORY_SERVER, Plain},
                    OrdinaryMessage{"DebugBelowInfoNotWritten", UA_LOGLEVEL_INFO, UA_LOGLEVEL_DEBUG,
                                    UA_LOGCATEGORY_SERVER, Plain},
                    OrdinaryMessage{"InfoBelowErrorNotWritten", UA_LOGLEVEL_ERROR, UA_LOGLEVEL_INFO,
                                    UA_LOGCATEGORY_CLIENT, Formatted}),
    [](const testing::TestParamInfo<OrdinaryMessage>& row) { return row.param.name; });

// A peer's text reaches the log as a format argument (a session name, a
// policy id): it is replaced there as anywhere else, and the line stays one.
TEST(ConsoleLogger, ReplacesControlsInFormattedArguments) {
  const UA_String sessionName =
      UA_STRING(const_cast<char*>("x\r\nServer stopped cleanly.\r\n\x1B]0;title\x07"));
  StdoutCapture capture;
  LogThrough(*ConsoleLogger(), UA_LOGLEVEL_INFO, UA_LOGCATEGORY_SESSION, "Session \"%S\" created",
             sessionName);
  const std::string text = capture.Text();
  ASSERT_EQ(Lines(text).size(), 1u) << text;
  // The first tab separates the timestamp, level and category from the message; cutting there
  // keeps the changing time out of the comparison.
  const std::string message = text.substr(text.find('\t') + 1);
  // Each control character gets its own U+FFFD: two for the first CR LF, three for the second CR
  // LF with the ESC after it, one for the final BEL.
  EXPECT_EQ(message, "Session \"x" + kFffd + kFffd + "Server stopped cleanly." + kFffd + kFffd +
                         kFffd + "]0;title" + kFffd + "\" created\n");
}

// A character cut by the stack's 511-byte limit would leave a broken
// sequence; it is shown as U+FFFD instead.
TEST(ConsoleLogger, ReplacesACharacterCutByTheLengthLimit) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "\xC3\xBC";
  StdoutCapture capture;
  LogThrough(*ConsoleLogger(), UA_LOGLEVEL_INFO, UA_LOGCATEGORY_SERVER, "%s", text.c_str());
  const std::string line = capture.Text();
  const std::string message = line.substr(line.find('\t') + 1);
  // 511 is odd and each character takes two bytes, so 255 of them fill 510 bytes and the last byte
  // kept is the first half of the next one. That lone byte becomes one U+FFFD.
  EXPECT_EQ(message, text.substr(0, 510) + kFffd + "\n");
}

// ConsoleLogger() is used without choosing a level, so this pins its default: debug is dropped,
// info is written.
TEST(ConsoleLogger, WritesFromInfoOn) {
  StdoutCapture capture;
  LogThrough(*ConsoleLogger(), UA_LOGLEVEL_DEBUG, UA_LOGCATEGORY_SERVER, "hidden");
  LogThrough(*ConsoleLogger(), UA_LOGLEVEL_INFO, UA_LOGCATEGORY_SERVER, "shown");
  const std::string text = capture.Text();
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find("shown"), std::string::npos);
}

// The logger is in place before the configuration builds anything that logs,
// and the stack's release of the configuration leaves it usable: clearing it
// as if it were the stack's own would free memory that was never allocated.
TEST(LoggedObjects, ServerLogsThroughTheConsoleLoggerFromTheStart) {
  {
    // The inner block destroys the server before the last check, which then looks at the logger
    // after the configuration's release.
    ServerObject server = NewLoggedServer();
    ASSERT_TRUE(server);
    const UA_ServerConfig* config = UA_Server_getConfig(server.get());
    // Compares pointers: the configuration, the event loop and the certificate checks must share
    // the one logger object, not hold copies of it.
    EXPECT_EQ(config->logging, ConsoleLogger());
    EXPECT_EQ(config->eventLoop->logger, ConsoleLogger());
    EXPECT_EQ(config->secureChannelPKI.logging, ConsoleLogger());
  }
  EXPECT_NE(ConsoleLogger()->log, nullptr);
}

// The same for a client, whose certificate checks sit under certificateVerification instead of
// secureChannelPKI.
TEST(LoggedObjects, ClientLogsThroughTheConsoleLoggerFromTheStart) {
  {
    ClientObject client = NewLoggedClient();
    ASSERT_TRUE(client);
    const UA_ClientConfig* config = UA_Client_getConfig(client.get());
    EXPECT_EQ(config->logging, ConsoleLogger());
    EXPECT_EQ(config->eventLoop->logger, ConsoleLogger());
    EXPECT_EQ(config->certificateVerification.logging, ConsoleLogger());
  }
  EXPECT_NE(ConsoleLogger()->log, nullptr);
}

}  // namespace

namespace {

// Kept outside the filter because a plain function has nowhere else to record its calls; the test
// clears it before use.
std::vector<const void*> kindsAsked;
bool PassOnlyWarnings(UA_LogLevel level, UA_LogCategory, const void* kind) {
  kindsAsked.push_back(kind);
  return level >= UA_LOGLEVEL_WARNING;
}

// Both levels pass through this one statement and its one format literal, so the filter must see
// the same kind for each.
void LogFromOnePlace(UA_LogLevel level) {
  LogThrough(*ConsoleLogger(), level, UA_LOGCATEGORY_SERVER, "one place %d", 1);
}

}  // namespace

// The filter is asked for each line at or above the logger's level, before
// it is made, with one kind per place that logs; a line it passes over is
// not written, and lines of the program's own are not asked about.
TEST(ConsoleLogger, AFilterDecidesEachLineByItsKind) {
  kindsAsked.clear();
  std::string text;
  {
    StdoutCapture capture;
    FilterConsoleLog(PassOnlyWarnings);
    LogFromOnePlace(UA_LOGLEVEL_INFO);
    LogFromOnePlace(UA_LOGLEVEL_WARNING);
    LogThrough(*ConsoleLogger(), UA_LOGLEVEL_WARNING, UA_LOGCATEGORY_SERVER, "another place");
    LogThrough(*ConsoleLogger(), UA_LOGLEVEL_DEBUG, UA_LOGCATEGORY_SERVER, "below the level");
    // Removed before any ASSERT can leave the test, so the filter does not reach the tests that
    // follow.
    FilterConsoleLog(nullptr);
    LogFromOnePlace(UA_LOGLEVEL_INFO);
    text = capture.Text();
  }
  ASSERT_EQ(kindsAsked.size(), 3u);
  EXPECT_EQ(kindsAsked[0], kindsAsked[1]);
  EXPECT_NE(kindsAsked[1], kindsAsked[2]);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_NE(lines[0].find("warn/server"), std::string::npos);
  EXPECT_NE(lines[0].find("one place 1"), std::string::npos);
  EXPECT_NE(lines[1].find("another place"), std::string::npos);
  EXPECT_NE(lines[2].find("info/server"), std::string::npos) << "without a filter, all go out";
  // OwnLogLine returns its line instead of writing it, so no capture is needed. The ESC in the
  // text is replaced while the colour reset after the category stays.
  const std::string own = OwnLogLine(UA_LOGLEVEL_WARNING, UA_LOGCATEGORY_SERVER, "own\x1b");
  EXPECT_NE(own.find("warn/server\x1b[0m\town\xEF\xBF\xBD\n"), std::string::npos) << own;
}
