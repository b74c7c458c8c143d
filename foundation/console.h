// The program's one output layer. Every line ends in CR LF; right after the
// line end the stream is tested for a failure, which is raised as IoError.
// Our lines and the stack library's log lines share the C runtime's stdout
// stream, so they keep their order and never cut into each other.
//
// While a client is connected, a reader that stops taking the output (a
// pager not scrolled, a terminal stopped with Ctrl+S, a slow pipe) must not
// stop the client's events: a line of ours that waits for the output runs
// the function a ServeWhileOutputWaits installed, every few milliseconds.
// The log lines written meanwhile (the events log) are held, in order, and
// written after the line that waited, as if they had come just after it.
// A server's loop must not wait for the output at all: while a
// LogWithoutWaiting lives, log lines are held or counted instead, and the
// loop writes them out as the output takes them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// Sets up the standard streams before the first line: standard output is
// handed to the system at each line end on a terminal, and collects in a
// 128-byte buffer, written whenever it fills, when redirected.
void PrepareConsole();

void WriteLine(std::string_view text);

// WriteLine for a line of `length` bytes that its caller made at the start
// of `storage`, which is kept between lines: the line end goes in after it
// (`storage` grows for it if need be), and the line is written from there,
// not copied first.
void WriteLineIn(std::string& storage, std::size_t length);

// The stack's log lines, each ending in its own line end: written to
// standard output, and the stream's buffer with them. A failure is not
// raised here; it stays on the stream, and the next line of ours reports it.
void WriteLogLines(std::string_view lines) noexcept;

// Discards input up to and including the next line feed; the end of input
// ends the wait as well. A read failure is raised as IoError.
void WaitForEnter();

// Writes out what standard output still holds. Returns 0, or the system's
// error code when that fails.
int FlushOutput();

// While it lives, a line of ours that waits for the output runs `serve`
// every few milliseconds; `serve` must not wait itself. Log lines written
// while `serve` runs, or while the output has no room, are held; once those
// come to kHeldLogBytes, waiting lines stop serving until the output takes
// bytes again, as any write would. Nothing held is dropped: what is still
// held when it ends is written then.
class ServeWhileOutputWaits {
 public:
  explicit ServeWhileOutputWaits(std::function<void()> serve);
  ~ServeWhileOutputWaits();
  ServeWhileOutputWaits(const ServeWhileOutputWaits&) = delete;
  ServeWhileOutputWaits& operator=(const ServeWhileOutputWaits&) = delete;
};

constexpr std::size_t kHeldLogBytes = 64 * 1024;

// While it lives, no log line waits for the output (a server's loop must
// not): a line that finds no room, or others held before it, is held in
// order, up to `heldBound` bytes; the lines beyond are counted and not
// written until everything held has gone out, and then the line that
// `countLine` makes of their number follows. WriteHeldLogLinesWithoutWaiting,
// called every few milliseconds by the loop, writes out what the output
// takes now. A line of ours writes what is held first, waiting as it does
// itself; so does the end of the object.
class LogWithoutWaiting {
 public:
  LogWithoutWaiting(std::size_t heldBound, std::function<std::string(std::size_t)> countLine);
  ~LogWithoutWaiting();
  LogWithoutWaiting(const LogWithoutWaiting&) = delete;
  LogWithoutWaiting& operator=(const LogWithoutWaiting&) = delete;
};

void WriteHeldLogLinesWithoutWaiting() noexcept;

// WriteLine and WaitForEnter on a stream of the caller's (standard error,
// and tests).
void WriteLineTo(std::FILE* stream, std::string_view text);
void WaitForEnterOn(std::FILE* stream);
