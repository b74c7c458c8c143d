// One send to a connection's socket that never waits. On Linux the stack's
// accepted sockets block (it takes them to inherit O_NONBLOCK from its
// listening socket, which they do on BSD and Windows only), so the send
// itself must ask not to wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct SocketSend {
  std::size_t sent;  // 0 when the socket has no room now
  int error;         // the system's code of a failure, or 0
};

SocketSend SendWithoutWaiting(std::uintptr_t socket, std::string_view bytes);

// What the system may hold of a connection's replies before its client has
// read them: a client that stops reading has made the server answer that
// much and no more, and a reader still has its replies as fast as it takes
// them (a server's loop offers them every few milliseconds). Left to the
// system, it grows to megabytes.
constexpr int kSocketSendBufferBytes = 128 * 1024;
void LimitSendBuffer(std::uintptr_t socket);

// The system's text for a failure's code.
std::string SocketErrorText(int error);
