#include "foundation/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "foundation/errors.h"

namespace {

// A stream over one end of a pipe, buffered like redirected output.
struct PipeStream {
  PipeStream() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    readEnd = fds[0];
    stream = fdopen(fds[1], "w");
    std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
  }
  ~PipeStream() {
    std::fclose(stream);
    if (readEnd >= 0) close(readEnd);
  }
  std::string Drain() {
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = read(readEnd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    return text;
  }
  char buffer[128];
  int readEnd = -1;
  std::FILE* stream = nullptr;
};

int CodeOfFailure(std::FILE* stream, const std::string& line) {
  try {
    WriteLineTo(stream, line);
  } catch (const IoError& error) {
    return error.Code();
  }
  return 0;
}

}  // namespace

TEST(WriteLine, EndsEveryLineInCrLfAndCollectsUpTo128Bytes) {
  PipeStream pipe;
  WriteLineTo(pipe.stream, "first");
  WriteLineTo(pipe.stream, "");
  WriteLineTo(pipe.stream, std::string(200, 'x'));
  std::fflush(pipe.stream);
  close(fileno(pipe.stream));  // lets Drain see the end
  EXPECT_EQ(pipe.Drain(), "first\r\n\r\n" + std::string(200, 'x') + "\r\n");
}

TEST(WriteLine, AFullDeviceFailsOnTheLineThatFillsTheBuffer) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  char buffer[128];
  std::setvbuf(full, buffer, _IOFBF, sizeof buffer);
  WriteLineTo(full, std::string(100, 'a'));  // still buffered
  EXPECT_EQ(CodeOfFailure(full, std::string(100, 'b')), ENOSPC);
  EXPECT_FALSE(std::ferror(full)) << "the failure is cleared once raised";
  std::fclose(full);
}

TEST(WriteLine, AClosedPipeIsAnErrorNotASignal) {
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  {
    PipeStream pipe;
    close(pipe.readEnd);
    pipe.readEnd = -1;
    EXPECT_EQ(CodeOfFailure(pipe.stream, std::string(300, 'z')), EPIPE);
  }
  std::signal(SIGPIPE, previous);
}

// The stack's logger shares the stream: its write may fail first and leave
// only the error flag. Our next line still names the real cause.
TEST(WriteLine, AFailureLeftByAnotherWriterIsReportedWithItsCause) {
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  {
    PipeStream pipe;
    close(pipe.readEnd);
    pipe.readEnd = -1;
    std::fputs(std::string(200, 'l').c_str(), pipe.stream);
    ASSERT_TRUE(std::ferror(pipe.stream));
    errno = 0;
    EXPECT_EQ(CodeOfFailure(pipe.stream, "ours"), EPIPE);
  }
  std::signal(SIGPIPE, previous);
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  char buffer[128];
  std::setvbuf(full, buffer, _IOFBF, sizeof buffer);
  std::fputs(std::string(200, 'l').c_str(), full);
  errno = 0;
  EXPECT_EQ(CodeOfFailure(full, "ours"), ENOSPC);
  std::fclose(full);
}

TEST(WriteLine, ABadDescriptorIsReported) {
  std::FILE* stream = std::fopen("/dev/null", "r");  // open for reading only
  ASSERT_NE(stream, nullptr);
  std::setvbuf(stream, nullptr, _IONBF, 0);
  EXPECT_EQ(CodeOfFailure(stream, "x"), EBADF);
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
