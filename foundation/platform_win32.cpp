#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/command_line.h"
#include "foundation/platform.h"

namespace {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view wide, UINT codePage) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

}  // namespace

// Windows hands the program its command line as one string; the C runtime's
// argv follows other rules, so it is not used.
std::vector<std::string> ProgramArguments(int, char**) {
  const std::vector<std::wstring> all = SplitCommandLine(GetCommandLineW());
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < all.size(); ++i) arguments.push_back(Narrow(all[i], CP_UTF8));
  return arguments;
}

void* FindLoadedModuleSymbol(const char* moduleStem, const char* symbol) {
  const std::wstring file = Widen(std::string(moduleStem) + ".dll");
  HMODULE module = GetModuleHandleW(file.c_str());
  if (!module) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module, symbol));
}

// Our lines carry their own CR LF, on standard error too; the runtime must not
// add a CR to the LF.
void PrepareStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<bool> runLoopRunning{false};

// The run loop stops on SIGINT, as the C runtime raises it for Ctrl+C: from
// the thread that the system starts for a console event. Raised here from
// that same kind of thread, it stops the loop in the same way.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  stopRequested = true;
  if (runLoopRunning) std::raise(SIGINT);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The console window closed, log-off, shut-down: the process ends as soon
  // as this returns, so the main thread's clean-up ends it instead, within
  // the time the system grants.
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void CatchStopRequests() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

void MarkRunLoopRunning(bool running) {
  runLoopRunning = running;
  if (running && stopRequested) std::raise(SIGINT);
}

bool StandardOutputIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// Nothing to tune: the C runtime leaves small blocks to the system's heap.
void PrepareHeapForManySmallBlocks() {}

void* ReserveAddressSpace(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

bool CommitAddressSpace(void* start, std::size_t bytes) {
  return VirtualAlloc(start, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void ReleaseAddressSpace(void* start, std::size_t) { VirtualFree(start, 0, MEM_RELEASE); }

namespace {

constexpr DWORD kWaitSliceMs = 20;

// Windows cannot tell whether a console or a pipe will take bytes, and its
// standard handles do not do overlapped writes: a helper thread makes the
// stream's call, one at a time, while the main thread waits for it and
// serves what must not wait, or goes on without waiting at all. The main
// thread does not touch the stream meanwhile; the call's error codes, kept
// per thread by the C runtime, are handed back to a caller that waits.
// Made on first use, the helper lives as long as the process.
class WaitingWriter {
 public:
  static WaitingWriter& Instance() {
    static WaitingWriter writer;
    made = true;
    return writer;
  }
  static bool Made() { return made; }

  void Call(const std::function<void()>& call, const std::function<void()>& whileWaiting) {
    Finish();
    Begin(&call);
    while (WaitForSingleObject(done_, kWaitSliceMs) == WAIT_TIMEOUT) whileWaiting();
    errno = errno_;
    _doserrno = doserrno_;
  }

  // Starts `call` and returns at once.
  void Start(std::function<void()> call) {
    Finish();
    owned_ = std::move(call);
    Begin(&owned_);
  }
  bool Busy() const { return WaitForSingleObject(done_, 0) == WAIT_TIMEOUT; }
  void Finish() { WaitForSingleObject(done_, INFINITE); }

 private:
  WaitingWriter()
      : start_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        done_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {
    CloseHandle(CreateThread(nullptr, 0, &WaitingWriter::Run, this, 0, nullptr));
  }

  void Begin(const std::function<void()>* call) {
    call_ = call;
    ResetEvent(done_);
    SetEvent(start_);
  }

  static DWORD WINAPI Run(void* self) {
    auto* writer = static_cast<WaitingWriter*>(self);
    for (;;) {
      WaitForSingleObject(writer->start_, INFINITE);
      errno = 0;
      _doserrno = 0;
      (*writer->call_)();
      writer->errno_ = errno;
      writer->doserrno_ = _doserrno;
      SetEvent(writer->done_);
    }
  }

  static inline bool made = false;
  HANDLE start_;
  HANDLE done_;  // set while no call runs: the one word on whether one does
  // Handed over and back through the two events.
  const std::function<void()>* call_ = nullptr;
  std::function<void()> owned_;
  int errno_ = 0;
  unsigned long doserrno_ = 0;
};

}  // namespace

void WriteServing(std::FILE* stream, const char* data, std::size_t size,
                  const std::function<void()>& whileWaiting) {
  if (!whileWaiting) {
    std::fwrite(data, 1, size, stream);
    return;
  }
  WaitingWriter::Instance().Call([&] { std::fwrite(data, 1, size, stream); }, whileWaiting);
}

void FlushServing(std::FILE* stream, const std::function<void()>& whileWaiting) {
  if (!whileWaiting) {
    std::fflush(stream);
    return;
  }
  WaitingWriter::Instance().Call([stream] { std::fflush(stream); }, whileWaiting);
}

// The helper takes a piece whole, and flushes the stream after it.
std::size_t WriteWithoutWaiting(std::FILE* stream, const char* data, std::size_t size) {
  WaitingWriter& writer = WaitingWriter::Instance();
  if (writer.Busy()) return 0;
  writer.Start([stream, piece = std::string(data, size)] {
    std::fwrite(piece.data(), 1, piece.size(), stream);
    std::fflush(stream);
  });
  return size;
}

bool FlushWithoutWaiting(std::FILE*) {
  return !WaitingWriter::Made() || !WaitingWriter::Instance().Busy();
}

void FinishWritesUnderWay() {
  if (WaitingWriter::Made()) WaitingWriter::Instance().Finish();
}

bool TakesBytesNow(std::FILE*) { return true; }

std::string_view EncodeForOutput(std::string_view utf8, std::string& storage) {
  // Where standard output goes does not change while the program runs.
  static const UINT codePage = StandardOutputIsConsole() ? GetConsoleOutputCP() : GetACP();
  if (codePage == CP_UTF8) return utf8;
  storage = Narrow(Widen(utf8), codePage);
  return storage;
}

// The C runtime keeps the system's own code of a failed call in _doserrno.
void ClearSystemError() {
  errno = 0;
  _doserrno = 0;
}

int LastSystemError() { return static_cast<int>(_doserrno); }
int GenericIoErrorCode() { return ERROR_GEN_FAILURE; }

const char* CommonSystemErrorText(int code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "Disk full";
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
      return "Broken pipe";
    case ERROR_NO_DATA:
      return "The pipe is being closed";
    case ERROR_INVALID_HANDLE:
      return "Bad file descriptor";
    default:
      return nullptr;
  }
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (EqualsIgnoringAsciiCase(a, b)) return true;
  const std::wstring wideA = Widen(a);
  const std::wstring wideB = Widen(b);
  return CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, wideA.data(),
                         static_cast<int>(wideA.size()), wideB.data(),
                         static_cast<int>(wideB.size()), nullptr, nullptr, 0) == CSTR_EQUAL;
}
