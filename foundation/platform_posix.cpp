#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

void PrepareStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }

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

void EncodeForOutput(std::string_view utf8, std::string& out) { out.append(utf8); }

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
