#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "foundation/command_line.h"
#include "foundation/platform.h"

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
  return arguments;
}

namespace {

struct ModuleSearch {
  std::string_view stem;
  std::string path;
};

bool IsModuleFile(std::string_view path, std::string_view stem) {
  const auto slash = path.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (file.substr(0, stem.size()) != stem) return false;
  const std::string_view rest = file.substr(stem.size());
  return rest == ".so" || rest.substr(0, 4) == ".so.";
}

int VisitModule(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  if (info->dlpi_name && IsModuleFile(info->dlpi_name, search->stem)) {
    search->path = info->dlpi_name;
    return 1;
  }
  return 0;
}

}  // namespace

void* FindLoadedModuleSymbol(const char* moduleStem, const char* symbol) {
  ModuleSearch search{moduleStem, {}};
  if (dl_iterate_phdr(VisitModule, &search) == 0) return nullptr;
  // RTLD_NOLOAD: only a module that is loaded already counts.
  void* module = dlopen(search.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!module) return nullptr;
  const bool exported = dlsym(module, symbol) != nullptr;
  dlclose(module);  // drops the reference that dlopen added; the module stays
  if (!exported) return nullptr;
  // A program that refers to the module's data directly gets a copy of it
  // (a copy relocation), and the module itself then uses that copy. The
  // address the process resolves the name to is the one in use.
  return dlsym(RTLD_DEFAULT, symbol);
}

namespace {

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t runLoopRunning = 0;

// While the stack's loop runs it holds SIGINT blocked and reads it from a
// signal descriptor, so a SIGINT raised here waits there for the loop. Out of
// the loop SIGINT comes to this handler and is only kept.
void OnStopSignal(int signal) {
  stopRequested = 1;
  if (runLoopRunning && signal != SIGINT) std::raise(SIGINT);
}

}  // namespace

// A stop signal that the process was started to ignore (nohup, a shell's
// background job) stays ignored; one that it was started with blocked is
// unblocked, so that it arrives.
void CatchStopRequests() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  // Our own writes go on after a stop signal instead of failing.
  action.sa_flags = SA_RESTART;
  sigset_t caught;
  sigemptyset(&caught);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    sigaction(signal, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
    sigaddset(&caught, signal);
  }
  sigprocmask(SIG_UNBLOCK, &caught, nullptr);
}

void MarkRunLoopRunning(bool running) {
  runLoopRunning = running ? 1 : 0;
  if (running && stopRequested) std::raise(SIGINT);
}

bool StandardOutputIsConsole() { return isatty(STDOUT_FILENO) == 1; }

void PrepareHeapForManySmallBlocks() {
#ifdef __GLIBC__
  mallopt(M_MXFAST, 0);
#endif
}

void* ReserveAddressSpace(std::size_t bytes) {
  void* start = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return start == MAP_FAILED ? nullptr : start;
}

bool CommitAddressSpace(void* start, std::size_t bytes) {
  return mprotect(start, bytes, PROT_READ | PROT_WRITE) == 0;
}

void ReleaseAddressSpace(void* start, std::size_t bytes) { munmap(start, bytes); }

namespace {

// A terminal that reports room takes a short piece without blocking.
constexpr std::size_t kTerminalPiece = 256;
constexpr int kWaitSliceMs = 20;

// What one write may hand over once the output reports room: a pipe or
// socket that reports room at all takes PIPE_BUF bytes whole, a terminal a
// short piece. 0 for what takes bytes at once (regular files, devices), and
// for a stream without a descriptor or whose descriptor fails, which the
// write itself reports.
std::size_t LookedUpPiece(int fd) {
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) return 0;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return PIPE_BUF;
  if (S_ISCHR(status.st_mode) && isatty(fd) == 1) return kTerminalPiece;
  return 0;
}

// Standard output's, looked up once it is prepared: where it goes does not
// change while the program runs.
constexpr std::size_t kNotLookedUp = ~std::size_t{0};
std::size_t standardOutputPiece = kNotLookedUp;

std::size_t PieceThatTakesNoWait(int fd) {
  if (fd != STDOUT_FILENO) return LookedUpPiece(fd);
  if (standardOutputPiece == kNotLookedUp) standardOutputPiece = LookedUpPiece(fd);
  return standardOutputPiece;
}

// Whether `fd` reports room within `timeoutMs`. An error or a hang-up
// counts as room: the write then reports it at once.
bool ReportsRoom(int fd, int timeoutMs) {
  pollfd entry{fd, POLLOUT, 0};
  int ready = 0;
  do {
    ready = poll(&entry, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

void WaitForRoom(int fd, const std::function<void()>& whileWaiting) {
  while (!ReportsRoom(fd, kWaitSliceMs)) whileWaiting();
}

// fwrite, without the lock it takes: our streams are written from one
// thread. The same writes reach the system.
std::size_t PutBytes(std::FILE* stream, const char* data, std::size_t size) {
#ifdef __GLIBC__
  return fwrite_unlocked(data, 1, size, stream);
#else
  return std::fwrite(data, 1, size, stream);
#endif
}

// How a stream is written. Its piece: how much it may hold before it is
// handed over, never more than the output takes without blocking, nor than
// its buffer; 0 when it is never kept waiting, or has no buffer. A buffer
// the C library has yet to make (0) is made as large as a page or the
// terminal's block, at least.
struct Output {
  std::size_t piece;
  int fd;
  bool lineBuffered;
};

// Standard output's is kept once its buffer is made: none of it changes
// after, and each of our lines asks.
Output standardOutput{kNotLookedUp, -1, false};

Output OutputOf(std::FILE* stream) {
  const bool isStandardOutput = stream == stdout;
  if (isStandardOutput && standardOutput.piece != kNotLookedUp) return standardOutput;
  Output output{0, fileno(stream), __flbf(stream) != 0};
  const std::size_t limit = PieceThatTakesNoWait(output.fd);
  const std::size_t buffer = limit == 0 ? 0 : __fbufsize(stream);
  if (limit != 0 && buffer == 0) return {limit, output.fd, output.lineBuffered};
  output.piece = limit == 0 || buffer < 2 ? 0 : std::min(limit, buffer);
  if (isStandardOutput) standardOutput = output;
  return output;
}

std::size_t Piece(std::FILE* stream) { return OutputOf(stream).piece; }

// The stream writes its buffer when a byte more does not fit (full
// buffering) or at a line end (line buffering): each time it would, `room`
// is asked first, and the buffer is given no more than a piece. Stops where
// `room` says there is none; returns what went in (all of it after a
// failure, which stays on the stream). A piece is more than one byte.
template <typename Room>
std::size_t WritePieces(std::FILE* stream, const Output& output, const char* data, std::size_t size,
                        Room room) {
  const std::size_t piece = output.piece;
  std::size_t taken = 0;
  while (taken < size) {
    const std::size_t held = __fpending(stream);
    if (held >= piece) {
      if (!room(output.fd)) break;
      if (std::fflush(stream) != 0) return size;
      continue;
    }
    // A whole block handed to an empty buffer goes to the system at once,
    // room or not: one byte less stays in the buffer.
    const std::size_t next = std::min({piece - held, size - taken, held == 0 ? piece - 1 : piece});
    if (output.lineBuffered && std::memchr(data + taken, '\n', next) != nullptr && !room(output.fd))
      break;
    if (PutBytes(stream, data + taken, next) != next) return size;
    taken += next;
  }
  return taken;
}

}  // namespace

void WriteServing(std::FILE* stream, const char* data, std::size_t size,
                  const std::function<void()>& whileWaiting) {
  const Output output = whileWaiting ? OutputOf(stream) : Output{0, -1, false};
  if (output.piece == 0) {
    PutBytes(stream, data, size);
    return;
  }
  WritePieces(stream, output, data, size, [&whileWaiting](int fd) {
    WaitForRoom(fd, whileWaiting);
    return true;
  });
}

void FlushServing(std::FILE* stream, const std::function<void()>& whileWaiting) {
  if (whileWaiting && Piece(stream) != 0 && __fpending(stream) > 0)
    WaitForRoom(fileno(stream), whileWaiting);
  std::fflush(stream);
}

std::size_t WriteWithoutWaiting(std::FILE* stream, const char* data, std::size_t size) {
  const Output output = OutputOf(stream);
  if (output.piece != 0)
    return WritePieces(stream, output, data, size, [](int fd) { return ReportsRoom(fd, 0); });
  PutBytes(stream, data, size);
  return size;
}

// What the stream holds is a piece at most, which the output takes whole
// once it reports room.
bool FlushWithoutWaiting(std::FILE* stream) {
  if (__fpending(stream) == 0) return true;
  if (Piece(stream) != 0 && !ReportsRoom(fileno(stream), 0)) return false;
  std::fflush(stream);
  return true;
}

void FinishWritesUnderWay() {}

void PrepareStandardStreams() {
  std::signal(SIGPIPE, SIG_IGN);
  standardOutputPiece = kNotLookedUp;
  standardOutput = Output{kNotLookedUp, -1, false};
}

bool TakesBytesNow(std::FILE* stream) {
  const int fd = fileno(stream);
  return PieceThatTakesNoWait(fd) == 0 || ReportsRoom(fd, 0);
}

std::string_view EncodeForOutput(std::string_view utf8, std::string&) { return utf8; }

void ClearSystemError() { errno = 0; }
int LastSystemError() { return errno; }
int GenericIoErrorCode() { return EIO; }

const char* CommonSystemErrorText(int code) {
  switch (code) {
    case ENOSPC:
      return "Disk full";
    case EPIPE:
      return "Broken pipe";
    case EBADF:
      return "Bad file descriptor";
    default:
      return nullptr;
  }
}

// The C library's case mapping depends on the locale; the switch words are
// ASCII, for which folding ASCII letters is exact under every locale.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCase(a, b);
}
