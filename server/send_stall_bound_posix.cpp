// This process's send, which the stack library calls in place of the C
// library's (as it does setsockopt, exclusive_listen_port_posix.cpp): the
// same send, but one that never blocks, and a socket that has no room is
// waited for within a bound. The stack takes its accepted sockets to be
// non-blocking like its listening one, which on Linux they are not, so its
// send would otherwise block in the system; and on a socket that does not
// block, its own wait (poll until writable) has no bound either.
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

#include "server/send_stall_bound.h"

namespace {

std::atomic<bool> stallsBounded{false};

bool NoRoom(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// 0 once `socket` can take more, ETIMEDOUT at `deadline`, or poll's own
// error. A signal (a stop request) does not cut the wait short: the stop
// follows the send.
int AwaitRoom(int socket, std::chrono::steady_clock::time_point deadline) {
  pollfd writable{socket, POLLOUT, 0};
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    const int ready = poll(&writable, 1, static_cast<int>(left.count()));
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return errno;
  }
}

}  // namespace

bool BoundSendStalls() {
  stallsBounded = true;
  return true;
}

ssize_t SendWithinStallLimit(SendFunction next, int socket, const void* data, std::size_t length,
                             int flags, std::chrono::milliseconds stallLimit) {
  const auto deadline = std::chrono::steady_clock::now() + stallLimit;
  for (;;) {
    const ssize_t sent = next(socket, data, length, flags | MSG_DONTWAIT);
    if (sent >= 0 || !NoRoom(errno)) return sent;
    if (const int error = AwaitRoom(socket, deadline); error != 0) {
      errno = error;
      return -1;
    }
  }
}

extern "C" ssize_t send(int socket, const void* data, std::size_t length, int flags) {
  static const auto next = reinterpret_cast<SendFunction>(dlsym(RTLD_NEXT, "send"));
  if (!next) {
    errno = ENOSYS;
    return -1;
  }
  if (!stallsBounded.load(std::memory_order_relaxed)) return next(socket, data, length, flags);
  return SendWithinStallLimit(next, socket, data, length, flags, kSendStallLimit);
}
