// Measures the round trip through the delay proxy with plain TCP:
//   rtt_probe echo PORT             echoes every connection on 127.0.0.1:PORT
//   rtt_probe ping PORT COUNT SIZE  COUNT round trips of SIZE bytes to
//                                   127.0.0.1:PORT; one JSON line of µs
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "loopback.h"

namespace {

// Turns off Nagle's algorithm, so a small message leaves at once instead of waiting for earlier
// data to be acknowledged, which would inflate the measured time.
void NoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Serves one connection at a time: a second peer waits in the backlog until the first is finished.
// Returns only when binding or listening fails.
int Echo(int port) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = Loopback(port);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    std::perror("echo");
    return 1;
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) continue;
    NoDelay(connection);
    ssize_t got;
    // Zero means the peer closed its side and a negative result an error; either one ends this
    // connection, and the listener goes on.
    while ((got = recv(connection, buffer.data(), buffer.size(), 0)) > 0) {
      if (send(connection, buffer.data(), static_cast<size_t>(got), MSG_NOSIGNAL) != got) break;
    }
    close(connection);
  }
}

// TCP may deliver one answer in several pieces, so this reads until exactly `size` bytes are in;
// false if the stream ends or fails before that.
bool ReceiveAll(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t got = recv(fd, data, size, 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

int Ping(int port, int count, size_t size) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = Loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::perror("ping");
    return 1;
  }
  NoDelay(fd);
  std::vector<char> message(size, 'x');
  std::vector<char> answer(size);
  std::vector<double> micros;
  // With a count of 5, `i` runs from -3 to 4: eight round trips, of which the last five are
  // recorded.
  for (int i = -3; i < count; ++i) {  // the first three warm up
    const auto start = std::chrono::steady_clock::now();
    if (send(fd, message.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size) ||
        !ReceiveAll(fd, answer.data(), size)) {
      std::fprintf(stderr, "ping: connection lost\n");
      return 1;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (i >= 0) micros.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
  }
  close(fd);
  std::sort(micros.begin(), micros.end());
  // Picks from the sorted samples, rounding the position down: with 10 samples, 0.9 gives 8.1, so
  // index 8, the ninth smallest. Needs at least one sample.
  const auto at = [&](double q) {
    return micros[static_cast<size_t>(q * static_cast<double>(micros.size() - 1))];
  };
  std::printf(
      "{\"count\":%d,\"size\":%zu,\"median_us\":%.1f,\"min_us\":%.1f,\"p90_us\":%.1f,"
      "\"p99_us\":%.1f,\"max_us\":%.1f}\n",
      count, size, at(0.5), micros.front(), at(0.9), at(0.99), micros.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "echo") == 0) return Echo(std::atoi(argv[2]));
  // A count below 1 gets the usage text, as the percentiles need a sample. A size below 1 becomes
  // 1, since an empty message would make no round trip.
  if (argc == 5 && std::strcmp(argv[1], "ping") == 0 && std::atoi(argv[3]) > 0)
    return Ping(std::atoi(argv[2]), std::atoi(argv[3]),
                static_cast<size_t>(std::max(1, std::atoi(argv[4]))));
  std::fprintf(stderr, "usage: rtt_probe echo PORT | rtt_probe ping PORT COUNT SIZE\n");
  return 2;
}
