/*
 * Sends through Winsock, reporting a full socket as zero bytes sent and other failures by their
 * Winsock code, which can be turned into text.
 */
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <algorithm>
#include <climits>

#include "server/socket_send.h"

// The stack's accepted sockets do not block: they inherit that from its
// listening socket.
SocketSend SendWithoutWaiting(std::uintptr_t socket, std::string_view bytes) {
  // Winsock takes the length as an int, so a longer view is cut to INT_MAX; the count returned
  // shows what is left.
  const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
  const int sent = ::send(static_cast<SOCKET>(socket), bytes.data(), length, 0);
  if (sent != SOCKET_ERROR) return {static_cast<std::size_t>(sent), 0};
  const int error = WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return {0, 0};
  return {0, error};
}

void LimitSendBuffer(std::uintptr_t socket) {
  const int bytes = kSocketSendBufferBytes;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_SNDBUF,
             reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

std::string SocketErrorText(int error) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and writes its address into `text`, hence
  // the cast; LocalFree must release it after the copy.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string result = length != 0 ? std::string(text, length) : "error " + std::to_string(error);
  LocalFree(text);
  // System messages end in a line break, which would split a log line.
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  return result;
}
