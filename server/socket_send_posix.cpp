/*
 * Sends on a socket through the POSIX calls, reporting a full socket as zero bytes sent and other
 * failures by their errno.
 */
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "server/socket_send.h"

SocketSend SendWithoutWaiting(std::uintptr_t socket, std::string_view bytes) {
  for (;;) {
    // No SIGPIPE from a peer that has gone: its failure is reported instead.
    const ssize_t sent =
        ::send(static_cast<int>(socket), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) return {static_cast<std::size_t>(sent), 0};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, 0};
    // A signal that interrupts the send before it takes a byte only leads to another try, so EINTR
    // never reaches the caller.
    if (errno != EINTR) return {0, errno};
  }
}

void LimitSendBuffer(std::uintptr_t socket) {
  const int bytes = kSocketSendBufferBytes;
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

std::string SocketErrorText(int error) { return std::strerror(error); }
