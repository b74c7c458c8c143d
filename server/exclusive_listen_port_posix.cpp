// This process's setsockopt, which the stack library calls in place of the C
// library's: it passes every option on but SO_REUSEPORT.
// open62541's setReusable sets SO_REUSEADDR and SO_REUSEPORT together; with
// SO_REUSEPORT a second server would share the port with ours.
#include <dlfcn.h>
#include <sys/socket.h>

#include <cerrno>

#include "server/exclusive_listen_port.h"

bool ListeningAddressReusable() { return true; }

extern "C" int setsockopt(int socket, int level, int option, const void* value,
                          socklen_t length) noexcept {
  if (level == SOL_SOCKET && option == SO_REUSEPORT) return 0;
  using Setsockopt = int (*)(int, int, int, const void*, socklen_t);
  static const auto next = reinterpret_cast<Setsockopt>(dlsym(RTLD_NEXT, "setsockopt"));
  if (!next) {
    errno = ENOSYS;
    return -1;
  }
  return next(socket, level, option, value, length);
}
