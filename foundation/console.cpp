#include "foundation/console.h"

#include <string>

#include "foundation/errors.h"
#include "foundation/platform.h"

namespace {

// The system error is cleared before each operation, so a failure that a
// different writer of the stream left behind (the library's logger) still
// gets a code.
void RaiseIfFailed(std::FILE* stream) {
  if (!std::ferror(stream)) return;
  const int code = LastSystemError();
  std::clearerr(stream);
  throw IoError(code != 0 ? code : GenericIoErrorCode());
}

}  // namespace

void WriteLineTo(std::FILE* stream, std::string_view text) {
  // One write per line: a line that fails is lost whole, line end included.
  // The buffer keeps its capacity, so long lines are not allocated afresh.
  static std::string line;
  line.clear();
  EncodeForOutput(text, line);
  line.append("\r\n");
  ClearSystemError();
  std::fwrite(line.data(), 1, line.size(), stream);
  RaiseIfFailed(stream);
}

void WriteLine(std::string_view text) { WriteLineTo(stdout, text); }

void WaitForEnterOn(std::FILE* stream) {
  ClearSystemError();
  int c = 0;
  do {
    c = std::getc(stream);
  } while (c != EOF && c != '\n');
  RaiseIfFailed(stream);
}

void WaitForEnter() { WaitForEnterOn(stdin); }

int FlushOutput() {
  ClearSystemError();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  const int code = LastSystemError();
  return code != 0 ? code : GenericIoErrorCode();
}
