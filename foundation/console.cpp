#include "foundation/console.h"

#include <algorithm>
#include <string>
#include <utility>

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

// What a ServeWhileOutputWaits installed, and the log lines held meanwhile.
std::function<void()> served;
bool serving = false;
std::string heldLogLines;

void ServeWhileWaiting() {
  if (serving || heldLogLines.size() >= kHeldLogBytes) return;
  struct Serving {
    Serving() { serving = true; }
    ~Serving() { serving = false; }
  } scope;
  served();
}

const std::function<void()> kServeWhileWaiting = ServeWhileWaiting;
const std::function<void()> kNoServing;

// Only a line of ours serves while it waits: log lines are written from
// inside the client's events, which must not be run again from there.
const std::function<void()>& WhileWaiting(std::FILE* stream) {
  return served && stream == stdout ? kServeWhileWaiting : kNoServing;
}

void PutLogLines(std::string_view lines, const std::function<void()>& whileWaiting) {
  WriteServing(stdout, lines.data(), lines.size(), whileWaiting);
  FlushServing(stdout, whileWaiting);
}

// While a LogWithoutWaiting lives: the bound of what is held, the lines
// dropped beyond it since all held went out, and what makes the line that
// counts them.
struct WithoutWaiting {
  bool on = false;
  std::size_t heldBound = 0;
  std::size_t dropped = 0;
  std::function<std::string(std::size_t)> countLine;
} withoutWaiting;

// The count follows what was held before the first line dropped.
void HoldCountLine() {
  if (withoutWaiting.dropped != 0)
    heldLogLines += withoutWaiting.countLine(std::exchange(withoutWaiting.dropped, 0));
}

// Those held while these wait stay held for the next line: a reader slower
// than the events log does not keep one line of ours from ending.
void WriteHeldLogLines(const std::function<void()>& whileWaiting) {
  if (withoutWaiting.on) {
    FinishWritesUnderWay();
    HoldCountLine();
  }
  if (heldLogLines.empty()) return;
  const std::string lines = std::exchange(heldLogLines, {});
  PutLogLines(lines, whileWaiting);
}

// Whether WriteHeldLogLines has anything to do: the check of each line of
// ours, before and after it.
bool LogLinesHeld() { return withoutWaiting.on || !heldLogLines.empty(); }

// Hands what is held to the output as far as it takes it now, and the line
// that counts those dropped after it; true once nothing is left.
bool WriteHeldWithoutWaiting() {
  while (!heldLogLines.empty() || withoutWaiting.dropped != 0) {
    if (heldLogLines.empty()) HoldCountLine();
    heldLogLines.erase(0, WriteWithoutWaiting(stdout, heldLogLines.data(), heldLogLines.size()));
    if (!heldLogLines.empty()) return false;
  }
  FlushWithoutWaiting(stdout);
  return true;
}

// A log line goes out now only after everything held and counted before it.
void WriteOrHoldLogLines(std::string_view lines) {
  if (!WriteHeldWithoutWaiting()) {
    if (withoutWaiting.dropped == 0 &&
        heldLogLines.size() + lines.size() <= withoutWaiting.heldBound)
      heldLogLines.append(lines);
    else
      ++withoutWaiting.dropped;
    return;
  }
  heldLogLines.assign(lines.substr(WriteWithoutWaiting(stdout, lines.data(), lines.size())));
  if (heldLogLines.empty()) FlushWithoutWaiting(stdout);
}

}  // namespace

void PrepareConsole() {
  heldLogLines.clear();
  PrepareStandardStreams();
  if (StandardOutputIsConsole())
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  else
    std::setvbuf(stdout, redirectedOutputBuffer, _IOFBF, sizeof redirectedOutputBuffer);
}

namespace {

// What was logged while the line waited follows it, as if logged just
// after it. One write per line: a line that fails is lost whole, line end
// included.
void PutLine(std::FILE* stream, const char* line, std::size_t size) {
  const std::function<void()>& whileWaiting = WhileWaiting(stream);
  if (stream == stdout && LogLinesHeld()) WriteHeldLogLines(whileWaiting);
  ClearSystemError();
  WriteServing(stream, line, size, whileWaiting);
  RaiseIfWriteFailed(stream);
  if (stream == stdout && LogLinesHeld()) WriteHeldLogLines(whileWaiting);
}

// The storage of a line that is converted for the output. Like the others it
// grows to the longest line and is not shrunk, so lines are not allocated
// afresh.
std::string converted;

// The line end goes in after the line, where it stands or as converted.
void WriteLineFrom(std::FILE* stream, std::string& storage, std::size_t length) {
  const std::string_view encoded = EncodeForOutput({storage.data(), length}, converted);
  std::string& line = encoded.data() == storage.data() ? storage : converted;
  if (line.size() < encoded.size() + 2) line.resize(encoded.size() + 2);
  std::copy_n("\r\n", 2, line.data() + encoded.size());
  PutLine(stream, line.data(), encoded.size() + 2);
}

}  // namespace

void WriteLineTo(std::FILE* stream, std::string_view text) {
  static std::string line;
  if (line.size() < text.size()) line.resize(text.size());
  std::copy(text.begin(), text.end(), line.data());
  WriteLineFrom(stream, line, text.size());
}

void WriteLineIn(std::string& storage, std::size_t length) {
  WriteLineFrom(stdout, storage, length);
}

void WriteLine(std::string_view text) { WriteLineTo(stdout, text); }

// A log line waits while the output does, or while it has no room and our
// line's wait would serve: it is held, unless those held come to their
// bound outside that wait: then it waits as any write would. While a
// LogWithoutWaiting lives it never waits.
void WriteLogLines(std::string_view lines) noexcept {
  try {
    if (withoutWaiting.on) {
      WriteOrHoldLogLines(lines);
      return;
    }
    const bool hold = serving || (served && (!heldLogLines.empty() || !TakesBytesNow(stdout)));
    if (hold && (serving || heldLogLines.size() < kHeldLogBytes)) {
      heldLogLines.append(lines);
      return;
    }
    WriteHeldLogLines(kNoServing);
    PutLogLines(lines, kNoServing);
  } catch (...) {
  }
}

ServeWhileOutputWaits::ServeWhileOutputWaits(std::function<void()> serve) {
  served = std::move(serve);
}

// What is held goes out while the client is still served; what that logs,
// after it.
ServeWhileOutputWaits::~ServeWhileOutputWaits() {
  try {
    WriteHeldLogLines(WhileWaiting(stdout));
    served = nullptr;
    WriteHeldLogLines(kNoServing);
  } catch (...) {
    served = nullptr;
  }
}

LogWithoutWaiting::LogWithoutWaiting(std::size_t heldBound,
                                     std::function<std::string(std::size_t)> countLine) {
  withoutWaiting = {true, heldBound, 0, std::move(countLine)};
}

LogWithoutWaiting::~LogWithoutWaiting() {
  try {
    WriteHeldLogLines(kNoServing);
  } catch (...) {
  }
  withoutWaiting = {};
}

void WriteHeldLogLinesWithoutWaiting() noexcept {
  try {
    if (withoutWaiting.on) WriteHeldWithoutWaiting();
  } catch (...) {
  }
}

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
