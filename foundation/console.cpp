#include "foundation/console.h"

#include <string>

#include "foundation/errors.h"
#include "foundation/platform.h"

namespace {

// The system's code of a failed write. The system error is cleared before
// each operation, so a code found is our own. The stack's logger writes to the
// same stream: when its write failed first, the error flag is set but that
// code is gone. Writing out what the stream holds once more (our line at
// least) meets the same failure and learns its code.
int WriteFailureCode(std::FILE* stream) {
  int code = LastSystemError();
  if (code == 0) {
    std::clearerr(stream);
    ClearSystemError();
    if (std::fflush(stream) != 0 || std::ferror(stream)) code = LastSystemError();
  }
  std::clearerr(stream);
  return code != 0 ? code : GenericIoErrorCode();
}

void RaiseIfWriteFailed(std::FILE* stream) {
  if (std::ferror(stream)) throw IoError(WriteFailureCode(stream));
}

void RaiseIfReadFailed(std::FILE* stream) {
  if (!std::ferror(stream)) return;
  const int code = LastSystemError();
  std::clearerr(stream);
  throw IoError(code != 0 ? code : GenericIoErrorCode());
}

// Redirected output collects here and is written whenever it fills.
char redirectedOutputBuffer[128];

}  // namespace

void PrepareConsole() {
  PrepareStandardStreams();
  if (StandardOutputIsConsole())
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  else
    std::setvbuf(stdout, redirectedOutputBuffer, _IOFBF, sizeof redirectedOutputBuffer);
}

void WriteLineTo(std::FILE* stream, std::string_view text) {
  // One write per line: a line that fails is lost whole, line end included.
  // The buffer keeps its capacity, so long lines are not allocated afresh.
  static std::string line;
  line.clear();
  EncodeForOutput(text, line);
  line.append("\r\n");
  ClearSystemError();
  std::fwrite(line.data(), 1, line.size(), stream);
  RaiseIfWriteFailed(stream);
}

void WriteLine(std::string_view text) { WriteLineTo(stdout, text); }

void WaitForEnterOn(std::FILE* stream) {
  ClearSystemError();
  int c = 0;
  do {
    c = std::getc(stream);
  } while (c != EOF && c != '\n');
  RaiseIfReadFailed(stream);
}

void WaitForEnter() { WaitForEnterOn(stdin); }

int FlushOutput() {
  ClearSystemError();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  return WriteFailureCode(stdout);
}
