#include "foundation/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/errors.h"

namespace {

struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    readEnd = fds[0];
    writeEnd = fds[1];
    fcntl(readEnd, F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    CloseReadEnd();
    close(writeEnd);
  }
  void CloseReadEnd() {
    if (readEnd >= 0) close(readEnd);
    readEnd = -1;
  }
  // What has reached the pipe so far.
  std::string Arrived() {
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = read(readEnd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    return text;
  }
  int readEnd = -1;
  int writeEnd = -1;
};

// The stream anew on its descriptor, as unused as at the start of a process:
// only then does the C library take a buffer as a program sets it up.
void ReopenUnused(std::FILE* stream, const char* mode) {
  ASSERT_NE(std::freopen(nullptr, mode, stream), nullptr);
}

// Runs `body` with standard output on `fd`, set up by the program's own
// PrepareConsole as at the start of a process; then puts standard output
// back, dropping what it still holds. Checks belong after this returns: a
// failing check's message would go where standard output went.
template <typename Body>
void WithStandardOutputOn(int fd, Body body) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  ReopenUnused(stdout, "w");
  PrepareConsole();
  body();
  __fpurge(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  ReopenUnused(stdout, "a");
}

int CodeOfFailure(const std::string& line) {
  try {
    WriteLine(line);
  } catch (const IoError& error) {
    return error.Code();
  }
  return 0;
}

// Where redirected output fails, and the code it fails with.
struct FailingOutput {
  const char* name;
  int code;
};
const FailingOutput kFailingOutputs[] = {{"a full device", ENOSPC}, {"a closed pipe", EPIPE}};

// Runs `body` with standard output on the failing output named `name`.
template <typename Body>
void WithFailingStandardOutput(const std::string& name, Body body) {
  if (name == "a full device") {
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    WithStandardOutputOn(full, body);
    close(full);
  } else {
    Pipe pipe;
    pipe.CloseReadEnd();
    WithStandardOutputOn(pipe.writeEnd, body);
  }
}

}  // namespace

TEST(PrepareConsole, RedirectedOutputCollectsIn128BytesWrittenWhenFull) {
  Pipe pipe;
  std::string held, firstWrite, rest;
  WithStandardOutputOn(pipe.writeEnd, [&] {
    WriteLine(std::string(100, 'a'));
    WriteLine(std::string(20, 'b'));
    WriteLine("");  // 126 bytes
    held = pipe.Arrived();
    WriteLine("cc");  // past 128 bytes: the full buffer is written
    firstWrite = pipe.Arrived();
    FlushOutput();
    rest = pipe.Arrived();
  });
  const std::string all = std::string(100, 'a') + "\r\n" + std::string(20, 'b') + "\r\n\r\ncc\r\n";
  EXPECT_EQ(held, "");
  EXPECT_EQ(firstWrite, all.substr(0, 128));
  EXPECT_EQ(rest, all.substr(128));
}

// Each write of the system apart: a socket of packets, one for each write.
struct Packets {
  Packets() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    readEnd = fds[0];
    writeEnd = fds[1];
    fcntl(readEnd, F_SETFL, O_NONBLOCK);
  }
  ~Packets() {
    close(readEnd);
    close(writeEnd);
  }
  // The writes that have come so far, each as written.
  std::vector<std::string> Arrived() {
    std::vector<std::string> writes;
    std::string packet(1 << 16, '\0');
    ssize_t n;
    while ((n = read(readEnd, packet.data(), packet.size())) > 0)
      writes.push_back(packet.substr(0, static_cast<size_t>(n)));
    return writes;
  }
  int readEnd = -1;
  int writeEnd = -1;
};

// A stream of its own on `fd`, set up as redirected standard output is.
std::FILE* BufferedAsRedirected(int fd, char (&buffer)[128]) {
  std::FILE* stream = fdopen(dup(fd), "w");
  if (stream) std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
  return stream;
}

// Our lines are handed to the system in the very writes in which the C
// library's fwrite hands them on a stream set up alike: none while they fit
// the buffer (one that fills it exactly included), the full buffer once one
// does not, a line longer than the buffer in whole buffers at once.
TEST(WriteLine, ReachesTheSystemInTheWritesOfFwrite) {
  const std::string lines[] = {std::string(100, 'a'), std::string(24, 'b'),  "",
                               std::string(200, 'c'), std::string(300, 'd'), "e",
                               std::string(253, 'f'), std::string(126, 'g'), "h"};
  Packets ours;
  Packets fwritten;
  char oursBuffer[128];
  char fwrittenBuffer[128];
  std::FILE* oursStream = BufferedAsRedirected(ours.writeEnd, oursBuffer);
  std::FILE* fwrittenStream = BufferedAsRedirected(fwritten.writeEnd, fwrittenBuffer);
  ASSERT_NE(oursStream, nullptr);
  ASSERT_NE(fwrittenStream, nullptr);
  for (const std::string& line : lines) {
    WriteLineTo(oursStream, line);
    const std::string ended = line + "\r\n";
    std::fwrite(ended.data(), 1, ended.size(), fwrittenStream);
    EXPECT_EQ(ours.Arrived(), fwritten.Arrived()) << line.size() << " bytes";
  }
  std::fclose(oursStream);
  std::fclose(fwrittenStream);
  const std::vector<std::string> rest = ours.Arrived();
  EXPECT_EQ(rest, fwritten.Arrived());
  EXPECT_EQ(rest.size(), 1u);
}

TEST(WriteLine, FailsOnTheLineThatFillsTheBuffer) {
  for (const FailingOutput& output : kFailingOutputs) {
    int first = -1;
    int second = -1;
    bool errorLeft = true;
    WithFailingStandardOutput(output.name, [&] {
      first = CodeOfFailure(std::string(100, 'a'));  // still buffered
      second = CodeOfFailure(std::string(100, 'b'));
      errorLeft = std::ferror(stdout) != 0;
    });
    EXPECT_EQ(first, 0) << output.name;
    EXPECT_EQ(second, output.code) << output.name;
    EXPECT_FALSE(errorLeft) << output.name << ": the failure is cleared once raised";
  }
}

// The stack's logger shares the stream: its write may fail first and leave
// only the error flag. Our next line still names the real cause.
TEST(WriteLine, AFailureLeftByAnotherWriterIsReportedWithItsCause) {
  for (const FailingOutput& output : kFailingOutputs) {
    bool loggerFailed = false;
    int code = -1;
    WithFailingStandardOutput(output.name, [&] {
      std::fputs(std::string(200, 'l').c_str(), stdout);
      loggerFailed = std::ferror(stdout) != 0;
      errno = 0;
      code = CodeOfFailure("ours");
    });
    EXPECT_TRUE(loggerFailed) << output.name;
    EXPECT_EQ(code, output.code) << output.name;
  }
}

TEST(WriteLine, ABadDescriptorIsReported) {
  std::FILE* stream = std::fopen("/dev/null", "r");  // open for reading only
  ASSERT_NE(stream, nullptr);
  std::setvbuf(stream, nullptr, _IONBF, 0);
  try {
    WriteLineTo(stream, "x");
    ADD_FAILURE() << "no error raised";
  } catch (const IoError& error) {
    EXPECT_EQ(error.Code(), EBADF);
  }
  std::fclose(stream);
}

TEST(WaitForEnter, DiscardsUpToTheLineFeedOrTheEnd) {
  std::FILE* input = tmpfile();
  std::fputs("ignored text\nnext line\n", input);
  std::rewind(input);
  WaitForEnterOn(input);
  char rest[32] = {};
  ASSERT_NE(std::fgets(rest, sizeof rest, input), nullptr);
  EXPECT_STREQ(rest, "next line\n");
  WaitForEnterOn(input);  // at the end: returns at once
  EXPECT_TRUE(std::feof(input));
  std::fclose(input);
}

TEST(WaitForEnter, AReadFailureIsRaised) {
  std::FILE* output = std::fopen("/dev/null", "w");  // open for writing only
  ASSERT_NE(output, nullptr);
  try {
    WaitForEnterOn(output);
    FAIL() << "no error raised";
  } catch (const IoError& error) {
    EXPECT_EQ(error.Code(), EBADF);
  }
  std::fclose(output);
}
