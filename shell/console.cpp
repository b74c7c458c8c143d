#include "shell/console.h"

#include <cerrno>
#include <string>

#include "shell/errors.h"

namespace {

// errno is cleared before each operation, so a failure that a different
// writer of the stream left behind (the library's logger) still gets a code.
void RaiseIfFailed(std::FILE* stream, int errorCode) {
  if (!std::ferror(stream)) return;
  std::clearerr(stream);
  throw IoError(errorCode != 0 ? errorCode : EIO);
}

}  // namespace

void WriteLineTo(std::FILE* stream, std::string_view text) {
  // One write per line: a line that fails is lost whole, line end included.
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  errno = 0;
  std::fwrite(line.data(), 1, line.size(), stream);
  RaiseIfFailed(stream, errno);
}

void WriteLine(std::string_view text) { WriteLineTo(stdout, text); }

void WaitForEnterOn(std::FILE* stream) {
  errno = 0;
  int c = 0;
  do {
    c = std::getc(stream);
  } while (c != EOF && c != '\n');
  RaiseIfFailed(stream, errno);
}

void WaitForEnter() { WaitForEnterOn(stdin); }

int FlushOutput() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  return errno != 0 ? errno : EIO;
}
