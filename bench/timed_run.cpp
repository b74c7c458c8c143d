// Runs one command to its end and measures it:
//   timed_run [--discard] TIMEOUT_SECONDS COMMAND [ARGS...]
// Standard input is /dev/null; standard output goes to a counting sink, or
// with --discard to /dev/null (a pipe costs a program that prints hundreds
// of megabytes a noticeable share of its time); standard error is passed
// through. Writes one JSON line to standard output:
// the wall time from fork to exit, the peak resident memory (wait4), how it
// ended, and the output's bytes, CR LF lines and tree lines (a CR LF line
// whose first character after the indentation is '['; the stack's log lines
// end in a bare LF). After TIMEOUT_SECONDS the command is killed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Deep trees print long runs of indentation: spaces are skipped eight at a
// time, and the rest of a line is found with memchr.
class LineCounter {
 public:
  long long bytes = 0;
  long long crlfLines = 0;
  long long treeLines = 0;

  void Feed(const char* data, size_t size) {
    bytes += static_cast<long long>(size);
    const char* const start = data;
    const char* end = data + size;
    while (data < end) {
      if (atIndent_) {
        data = SkipSpaces(data, end);
        if (data == end) return;
        atIndent_ = false;
        bracket_ = *data == '[';
      }
      const char* newline =
          static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
      if (!newline) {
        previous_ = end[-1];
        return;
      }
      const char before = newline > start ? newline[-1] : previous_;
      if (before == '\r') {
        ++crlfLines;
        if (bracket_) ++treeLines;
      }
      atIndent_ = true;
      previous_ = '\n';
      data = newline + 1;
    }
  }

 private:
  static const char* SkipSpaces(const char* data, const char* end) {
    constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
    std::uint64_t word;
    while (end - data >= 8 && (std::memcpy(&word, data, 8), word == kSpaces)) data += 8;
    while (data < end && *data == ' ') ++data;
    return data;
  }

  bool atIndent_ = true;
  bool bracket_ = false;
  char previous_ = 0;
};

int OpenPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

int main(int argc, char** argv) {
  const bool discard = argc > 1 && std::strcmp(argv[1], "--discard") == 0;
  if (discard) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: timed_run [--discard] TIMEOUT_SECONDS COMMAND [ARGS...]\n");
    return 2;
  }
  const double timeoutSeconds = std::atof(argv[1]);
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return 1;

  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(discard ? open("/dev/null", O_WRONLY) : output[1], 1);
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  close(output[1]);
  const int exitFd = OpenPidFd(pid);
  if (exitFd < 0) {
    std::perror("pidfd_open");
    kill(pid, SIGKILL);
    return 1;
  }

  LineCounter counter;
  static char buffer[1 << 20];
  bool outputOpen = true;
  bool exited = false;
  bool timedOut = false;
  Clock::time_point end = start;
  const Clock::time_point deadline = start + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(timeoutSeconds));
  while (outputOpen || !exited) {
    pollfd fds[2] = {{outputOpen ? output[0] : -1, POLLIN, 0}, {exited ? -1 : exitFd, POLLIN, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (!timedOut && left <= 0) {
      kill(pid, SIGKILL);
      timedOut = true;
    }
    poll(fds, 2, timedOut ? -1 : static_cast<int>(left) + 1);
    if (fds[1].revents) {
      end = Clock::now();
      exited = true;
    }
    if (fds[0].revents) {
      const ssize_t got = read(output[0], buffer, sizeof buffer);
      if (got > 0)
        counter.Feed(buffer, static_cast<size_t>(got));
      else
        outputOpen = false;
    }
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double ms = std::chrono::duration<double, std::milli>(end - start).count();
  std::printf(
      "{\"ms\":%.3f,\"maxrss_kib\":%ld,\"exit\":%d,\"signal\":%d,\"timed_out\":%s,"
      "\"out_bytes\":%lld,\"crlf_lines\":%lld,\"tree_lines\":%lld}\n",
      ms, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
      WIFSIGNALED(status) ? WTERMSIG(status) : 0, timedOut ? "true" : "false", counter.bytes,
      counter.crlfLines, counter.treeLines);
  return 0;
}
