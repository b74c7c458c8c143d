// Standard output on a pipe whose reader pauses: a line of ours that waits
// serves the installed function meanwhile, the bytes and their order stay
// what they are without a pause, and log lines written while it waits are
// held and follow that line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/console.h"
#include "foundation/errors.h"

namespace {

// A pipe of one page, standard output its write end while the object
// lives, set up as at the start of the process (redirected: the 128-byte
// buffer).
class PausedPipe {
 public:
  PausedPipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
    fcntl(writeEnd_, F_SETPIPE_SZ, 4096);
    fcntl(readEnd_, F_SETFL, O_NONBLOCK);
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(writeEnd_, STDOUT_FILENO);
    // Anew, as unused as at the start of a process.
    EXPECT_NE(std::freopen(nullptr, "w", stdout), nullptr);
    PrepareConsole();
  }
  ~PausedPipe() {
    __fpurge(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    EXPECT_NE(std::freopen(nullptr, "a", stdout), nullptr);
    CloseReadEnd();
    close(writeEnd_);
  }
  PausedPipe(const PausedPipe&) = delete;
  PausedPipe& operator=(const PausedPipe&) = delete;

  // Reads what the pipe holds now, as a reader that resumes for a moment.
  void Read() {
    char chunk[4096];
    ssize_t n;
    while ((n = read(readEnd_, chunk, sizeof chunk)) > 0)
      arrived_.append(chunk, static_cast<size_t>(n));
  }
  // From now on a reader that keeps reading, until the output is written out.
  void KeepReading() {
    if (reader_.joinable()) return;
    reader_ = std::thread([this] {
      while (!done_) {
        Read();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      Read();
    });
  }
  // The whole output, once written out.
  std::string All() {
    if (!reader_.joinable()) KeepReading();
    FlushOutput();
    done_ = true;
    reader_.join();
    return arrived_;
  }
  // Whether a byte more went in, the pipe being written around the stream
  // (as another writer would fill it).
  bool Fill() {
    const int flags = fcntl(writeEnd_, F_GETFL);
    fcntl(writeEnd_, F_SETFL, flags | O_NONBLOCK);
    const bool took = write(writeEnd_, "p", 1) == 1;
    fcntl(writeEnd_, F_SETFL, flags);
    return took;
  }
  void CloseReadEnd() {
    if (readEnd_ >= 0) close(readEnd_);
    readEnd_ = -1;
  }

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
  int saved_ = -1;
  std::string arrived_;
  std::thread reader_;
  std::atomic<bool> done_{false};
};

std::string LineOf(int number, std::size_t length) {
  std::string line = "line " + std::to_string(number) + " ";
  line.resize(length, static_cast<char>('a' + number % 26));
  return line;
}

}  // namespace

// The reader takes the output only now and then (from the served function
// itself); every pause serves, and a served event logs a line. Each log
// line comes right after the line that waited when it was logged, as if it
// had been logged just after that line; nothing else moves.
TEST(PausedOutput, AWaitingLineServesAndTheLinesLoggedMeanwhileFollowIt) {
  std::string expected;
  int calls = 0;
  int depth = 0;
  int deepest = 0;
  std::string written;
  {
    PausedPipe pipe;
    int line = 0;
    {
      const ServeWhileOutputWaits served([&] {
        deepest = std::max(deepest, ++depth);
        if (++calls % 2 == 0) pipe.Read();
        if (calls % 3 == 0) {
          const std::string log =
              "[log " + std::to_string(calls) + " during " + std::to_string(line) + "]\n";
          WriteLogLines(log);
          expected += log;
        }
        --depth;
      });
      for (line = 0; line < 12; ++line) {
        const std::string text = LineOf(line, 200 + 61 * static_cast<std::size_t>(line));
        // What the line adds: its bytes, then what was logged while it waited.
        const std::size_t at = expected.size();
        WriteLine(text);
        expected.insert(at, text + "\r\n");
      }
    }
    written = pipe.All();
  }
  EXPECT_GT(calls, 10);
  EXPECT_EQ(deepest, 1) << "the served function never runs inside itself";
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected) << "the bytes or their order changed";
}

// A reader that goes away while the output waits: the line fails at once
// with the closed pipe's error, serving no longer.
TEST(PausedOutput, AReaderThatGoesAwayWhileWaitedForIsReportedAtOnce) {
  int calls = 0;
  int code = 0;
  int callsAtFailure = 0;
  {
    PausedPipe pipe;
    const ServeWhileOutputWaits served([&] {
      if (++calls == 3) pipe.CloseReadEnd();
    });
    try {
      for (int line = 0; line < 100; ++line) WriteLine(LineOf(line, 500));
    } catch (const IoError& error) {
      code = error.Code();
      callsAtFailure = calls;
    }
  }
  EXPECT_EQ(code, EPIPE);
  EXPECT_EQ(callsAtFailure, 3);
}

// Log lines held while the output waits come to a bound: from then on the
// wait serves no more (the output's own pace, as without serving), nothing
// held is lost, and the held lines follow the line in the order logged.
TEST(PausedOutput, HeldLogLinesStopServingAtTheirBoundAndAreAllWritten) {
  int calls = 0;
  std::size_t lastLength = 0;
  std::string logged;
  std::string written;
  const std::string line(8192, 'x');
  {
    PausedPipe pipe;
    std::thread resume([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      pipe.KeepReading();
    });
    {
      const ServeWhileOutputWaits served([&] {
        ++calls;
        const std::string log =
            "[held " + std::to_string(calls) + "] " + std::string(5000, 'h') + "\n";
        lastLength = log.size();
        WriteLogLines(log);
        logged += log;
      });
      WriteLine(line);
      resume.join();
    }
    written = pipe.All();
  }
  EXPECT_GE(logged.size(), kHeldLogBytes);
  EXPECT_LT(logged.size() - lastLength, kHeldLogBytes)
      << "served until the held lines reached their bound, and no further";
  EXPECT_TRUE(written == line + "\r\n" + logged) << "held lines lost or out of order";
}

// A log line comes from inside the client's events: when it finds the
// output full it is held, neither waiting nor serving (which would run the
// events again from inside them), and goes out first with our next line.
TEST(PausedOutput, ALogLineThatFindsTheOutputFullIsHeldWithoutServing) {
  int calls = 0;
  int callsByTheLogLine = -1;
  std::string written;
  {
    PausedPipe pipe;
    {
      const ServeWhileOutputWaits served([&] {
        ++calls;
        pipe.Read();
      });
      while (pipe.Fill()) {
      }
      WriteLogLines("[log]\n");
      callsByTheLogLine = calls;
      WriteLine("ours");
    }
    written = pipe.All();
  }
  EXPECT_EQ(callsByTheLogLine, 0);
  EXPECT_GT(calls, 0) << "our line waited for the full pipe, serving";
  EXPECT_EQ(written, std::string(4096, 'p') + "[log]\nours\r\n");
}

// Without a served function, log lines are written as they come.
TEST(PausedOutput, WithNothingServedALogLineIsWrittenAtOnce) {
  PausedPipe pipe;
  WriteLine("ours");
  WriteLogLines("[log]\n");
  pipe.Read();
  EXPECT_EQ(pipe.All(), "ours\r\n[log]\n");
}

// A terminal stopped with Ctrl+S: a line waits, serving, until Ctrl+Q; each
// line still reaches the terminal whole and in order.
TEST(PausedOutput, AStoppedTerminalServesUntilItGoesOn) {
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  termios settings{};
  tcgetattr(terminal, &settings);
  cfmakeraw(&settings);
  settings.c_iflag |= IXON;
  tcsetattr(terminal, TCSANOW, &settings);
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string arrived;
  const auto read = [&] {
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(master, chunk, sizeof chunk)) > 0)
      arrived.append(chunk, static_cast<size_t>(n));
  };
  ASSERT_EQ(write(master, "\x13", 1), 1);  // Ctrl+S
  int calls = 0;
  std::string expected;
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(terminal, STDOUT_FILENO);
  EXPECT_NE(std::freopen(nullptr, "w", stdout), nullptr);
  PrepareConsole();
  {
    const ServeWhileOutputWaits served([&] {
      if (++calls == 10) {
        EXPECT_EQ(write(master, "\x11", 1), 1);  // Ctrl+Q
      }
      read();
    });
    // Enough to fill what the terminal takes while stopped.
    for (int line = 0; line < 400; ++line) {
      const std::string text = LineOf(line, 600);
      WriteLine(text);
      expected += text + "\r\n";
    }
  }
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_NE(std::freopen(nullptr, "a", stdout), nullptr);
  PrepareConsole();
  for (int i = 0; i < 100 && arrived.size() < expected.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    read();
  }
  close(terminal);
  close(master);
  EXPECT_GE(calls, 10) << "the stopped terminal kept a line waiting";
  EXPECT_TRUE(arrived == expected)
      << "the terminal got " << arrived.size() << " of " << expected.size() << " bytes";
}

namespace {

std::string CountLine(std::size_t lines) { return "[" + std::to_string(lines) + " dropped]\n"; }

// How long `work` took; a version that waits for the paused reader would
// wait for `unpause`, which reads after 2 s so that it ends at all.
template <typename Work>
std::chrono::milliseconds TimeWithoutReader(PausedPipe& pipe, Work work) {
  std::atomic<bool> finished{false};
  std::thread unpause([&] {
    for (int i = 0; i < 200 && !finished; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!finished) pipe.KeepReading();
  });
  const auto began = std::chrono::steady_clock::now();
  work();
  const auto took = std::chrono::steady_clock::now() - began;
  finished = true;
  unpause.join();
  return std::chrono::duration_cast<std::chrono::milliseconds>(took);
}

}  // namespace

// While the output takes what it is given, log lines without waiting are
// the same bytes, each handed on at its end as before.
TEST(LogWithoutWaiting, AnOutputWithRoomGetsEachLineAtItsEnd) {
  PausedPipe pipe;
  const LogWithoutWaiting log(1000, CountLine);
  const std::string line = "[log] " + std::string(300, 'l') + "\n";
  WriteLogLines(line);
  pipe.Read();
  WriteLine("ours");
  WriteLogLines("[log 2]\n");
  EXPECT_EQ(pipe.All(), line + "ours\r\n[log 2]\n");
}

// A full pipe: log lines and the loop's calls return at once, holding the
// lines up to the bound (and the stream's 128-byte buffer) and counting
// those beyond; as the reader takes bytes, the loop's calls write the held
// lines, then the count, and later lines flow as before.
TEST(LogWithoutWaiting, LinesBeyondTheBoundAreCountedAndTheCountFollowsTheHeld) {
  std::string written;
  std::vector<std::string> lines;
  {
    PausedPipe pipe;
    const LogWithoutWaiting log(1000, CountLine);
    while (pipe.Fill()) {
    }
    const auto took = TimeWithoutReader(pipe, [&] {
      for (int i = 0; i < 30; ++i) {
        std::string line = "[" + std::to_string(i) + "] ";
        line.resize(99, 'x');
        lines.push_back(line + '\n');
        WriteLogLines(lines.back());
        WriteHeldLogLinesWithoutWaiting();
      }
    });
    EXPECT_LT(took.count(), 500) << "a log line waited for the paused reader";
    // A piece goes out, the rest stays held: a line now is counted too.
    pipe.Read();
    WriteHeldLogLinesWithoutWaiting();
    lines.push_back("[late]\n");
    WriteLogLines(lines.back());
    const auto readAndWrite = [&pipe] {
      for (int i = 0; i < 50; ++i) {
        pipe.Read();
        WriteHeldLogLinesWithoutWaiting();
      }
    };
    readAndWrite();
    WriteLogLines("[after]\n");
    readAndWrite();
    written = pipe.All();
  }
  // The lines before the count: the bound and the stream's buffer tell
  // where the count comes, within a line.
  std::string expected = std::string(4096, 'p');
  std::size_t kept = 0;
  while (kept < lines.size() && written.compare(expected.size(), 100, lines[kept]) == 0)
    expected += lines[kept++];
  expected += CountLine(lines.size() - kept) + "[after]\n";
  EXPECT_GE(kept, 10u) << "held up to the bound";
  EXPECT_LE(kept, 12u) << "held beyond the bound";
  EXPECT_TRUE(written == expected) << written.substr(4096);
}

// A line that comes while the held ones wait goes behind them, and after
// the count once one was dropped; a line of ours writes them all first,
// waiting for the reader as it waits itself.
TEST(LogWithoutWaiting, OurLineWritesTheHeldAndTheCountFirst) {
  const std::string held1 = "[held 1] " + std::string(190, '1') + "\n";
  const std::string held2 = "[held 2] " + std::string(190, '2') + "\n";
  std::string written;
  {
    PausedPipe pipe;
    const LogWithoutWaiting log(300, CountLine);
    while (pipe.Fill()) {
    }
    const auto took = TimeWithoutReader(pipe, [&] {
      WriteLogLines(held1);
      WriteLogLines(held2);
      WriteLogLines("[dropped] " + std::string(190, 'd') + "\n");
    });
    EXPECT_LT(took.count(), 500) << "a log line waited for the paused reader";
    std::thread resume([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pipe.KeepReading();
    });
    WriteLine("ours");
    resume.join();
    written = pipe.All();
  }
  EXPECT_TRUE(written == std::string(4096, 'p') + held1 + held2 + CountLine(1) + "ours\r\n")
      << written.substr(4096);
}

// What is still held when it ends is written then, waiting for the reader.
TEST(LogWithoutWaiting, WhatIsHeldAtItsEndIsWritten) {
  std::string written;
  {
    PausedPipe pipe;
    {
      const LogWithoutWaiting log(1000, CountLine);
      while (pipe.Fill()) {
      }
      WriteLogLines("[held]\n");
      pipe.KeepReading();
    }
    written = pipe.All();
  }
  EXPECT_EQ(written, std::string(4096, 'p') + "[held]\n");
}
