// A TCP relay that holds every byte for a fixed one-way latency in each
// direction, for networks where the kernel's netem is not available.
//   delay_proxy --listen PORT --connect PORT --one-way-ms MS
//               [--spin-us US] [--upstream-netns PATH] [--stats FILE]
// Listens on 127.0.0.1:PORT and relays each connection to 127.0.0.1:PORT,
// opened in the network namespace PATH when given (the listening socket stays
// in the namespace the relay was started in). Each read is queued with its
// own due time and written when it falls due, so nothing is batched and the
// byte order holds. Appends one JSON line per closed connection to FILE: the
// bytes and the OPC UA message chunks (by type) that went each way.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loopback.h"

namespace {

using Nanoseconds = std::int64_t;

Nanoseconds Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<Nanoseconds>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

volatile std::sig_atomic_t running = 1;
void Stop(int) { running = 0; }

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "delay_proxy: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void SetNonBlockingNoDelay(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Counts the chunks of the OPC UA binary protocol in a byte stream: each
// begins with a three-letter type, a chunk flag and its length.
class ChunkCounter {
 public:
  void Feed(const char* data, size_t size) {
    while (size > 0 && valid_) {
      if (remaining_ > 0) {
        const size_t skip = remaining_ < size ? remaining_ : size;
        remaining_ -= skip;
        data += skip;
        size -= skip;
        continue;
      }
      header_[filled_++] = static_cast<unsigned char>(*data++);
      --size;
      if (filled_ < sizeof header_) continue;
      filled_ = 0;
      std::uint32_t length = 0;
      for (int byte = 7; byte >= 4; --byte) length = length << 8 | std::uint32_t{header_[byte]};
      if (length < sizeof header_) {
        valid_ = false;
        return;
      }
      ++counts_[std::string(reinterpret_cast<const char*>(header_), 3)];
      remaining_ = length - sizeof header_;
    }
  }

  std::string Json() const {
    std::string json = "{";
    for (const auto& [type, count] : counts_) {
      if (json.size() > 1) json += ",";
      json += "\"" + type + "\":" + std::to_string(count);
    }
    return json + "}";
  }

 private:
  unsigned char header_[8] = {};
  size_t filled_ = 0;
  size_t remaining_ = 0;
  bool valid_ = true;
  std::map<std::string, long> counts_;
};

struct Held {
  Nanoseconds due;
  std::string bytes;  // empty: the sender's end of the stream
};

// One direction of a relayed connection.
struct Direction {
  int from = -1;
  int to = -1;
  std::deque<Held> queue;
  size_t written = 0;  // of the queue's first entry
  bool readDone = false;
  bool writeDone = false;
  bool blocked = false;  // `to` would block; wait until it is writable
  long long bytes = 0;
  ChunkCounter chunks;

  bool Due(Nanoseconds now) const { return !queue.empty() && queue.front().due <= now; }

  // Writes what has fallen due; false when the connection is broken.
  bool Flush(Nanoseconds now) {
    blocked = false;
    while (Due(now)) {
      Held& held = queue.front();
      if (held.bytes.empty()) {
        shutdown(to, SHUT_WR);
        writeDone = true;
        queue.pop_front();
        continue;
      }
      const ssize_t sent =
          send(to, held.bytes.data() + written, held.bytes.size() - written, MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          blocked = true;
          return true;
        }
        return false;
      }
      written += static_cast<size_t>(sent);
      if (written == held.bytes.size()) {
        written = 0;
        queue.pop_front();
      }
    }
    return true;
  }

  // Reads what has arrived and holds it; false when the connection is broken.
  bool Receive(Nanoseconds arrived, Nanoseconds delay) {
    static char buffer[1 << 16];
    const ssize_t got = recv(from, buffer, sizeof buffer, 0);
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (got == 0) {
      readDone = true;
      queue.push_back({arrived + delay, std::string()});
      return true;
    }
    bytes += got;
    chunks.Feed(buffer, static_cast<size_t>(got));
    queue.push_back({arrived + delay, std::string(buffer, static_cast<size_t>(got))});
    return true;
  }
};

struct Connection {
  long id = 0;
  int client = -1;
  int server = -1;
  Direction up;    // client to server
  Direction down;  // server to client
  bool broken = false;

  bool Done() const { return broken || (up.writeDone && down.writeDone); }
};

// `end`: "closed" both ways, "broken" (reset, or a send failed), or "open"
// when the relay stopped first.
void Report(const std::string& statsPath, const Connection& connection, const char* end) {
  if (statsPath.empty()) return;
  FILE* file = std::fopen(statsPath.c_str(), "a");
  if (!file) return;
  std::fprintf(file,
               "{\"connection\":%ld,\"end\":\"%s\",\"up_bytes\":%lld,\"down_bytes\":%lld,"
               "\"up_chunks\":%s,\"down_chunks\":%s}\n",
               connection.id, end, connection.up.bytes, connection.down.bytes,
               connection.up.chunks.Json().c_str(), connection.down.chunks.Json().c_str());
  std::fclose(file);
}

struct Options {
  int listenPort = 0;
  int connectPort = 0;
  double oneWayMs = 0;
  std::int64_t spin = 100000;  // ns
  std::string upstreamNetns;
  std::string statsPath;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--listen")
      options.listenPort = std::atoi(value);
    else if (name == "--connect")
      options.connectPort = std::atoi(value);
    else if (name == "--one-way-ms")
      options.oneWayMs = std::atof(value);
    else if (name == "--spin-us")
      options.spin = static_cast<std::int64_t>(std::atof(value) * 1000);
    else if (name == "--upstream-netns")
      options.upstreamNetns = value;
    else if (name == "--stats")
      options.statsPath = value;
  }
  if (argc % 2 == 0 || options.listenPort <= 0 || options.connectPort <= 0 ||
      options.oneWayMs < 0) {
    std::fprintf(stderr,
                 "usage: delay_proxy --listen PORT --connect PORT --one-way-ms MS "
                 "[--spin-us US] [--upstream-netns PATH] [--stats FILE]\n");
    std::exit(2);
  }
  return options;
}

int Listen(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = Loopback(port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) Fail("bind");
  if (listen(fd, 64) != 0) Fail("listen");
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

std::unique_ptr<Connection> Accept(int listener, int connectPort, long id) {
  const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return nullptr;
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(connectPort);
  if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address)) {
    close(client);
    if (server >= 0) close(server);
    return nullptr;
  }
  SetNonBlockingNoDelay(client);
  SetNonBlockingNoDelay(server);
  auto connection = std::make_unique<Connection>();
  connection->id = id;
  connection->client = client;
  connection->server = server;
  connection->up.from = connection->down.to = client;
  connection->up.to = connection->down.from = server;
  return connection;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const auto delay = static_cast<Nanoseconds>(options.oneWayMs * 1e6);
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  std::signal(SIGPIPE, SIG_IGN);

  const int listener = Listen(options.listenPort);
  if (!options.upstreamNetns.empty()) {
    const int netns = open(options.upstreamNetns.c_str(), O_RDONLY | O_CLOEXEC);
    if (netns < 0 || setns(netns, CLONE_NEWNET) != 0) Fail("setns");
    close(netns);
  }

  std::vector<std::unique_ptr<Connection>> connections;
  long accepted = 0;
  std::vector<pollfd> fds;
  while (running) {
    Nanoseconds now = Now();
    Nanoseconds next = -1;
    fds.assign(1, pollfd{listener, POLLIN, 0});
    for (auto& connection : connections) {
      for (Direction* direction : {&connection->up, &connection->down}) {
        // A socket whose reading is done reports hang-ups at once: not polled.
        if (!direction->readDone) fds.push_back({direction->from, POLLIN, 0});
        if (direction->blocked) fds.push_back({direction->to, POLLOUT, 0});
        if (!direction->blocked && !direction->queue.empty() &&
            (next < 0 || direction->queue.front().due < next))
          next = direction->queue.front().due;
      }
    }
    // A timer wakes a few tens of µs late (more in a virtual machine), so the
    // wait ends `spin` early and the rest is polled without sleeping.
    const Nanoseconds wait = next < 0 ? 1000000000 : (next > now ? next - now : 0);
    timespec timeout{};
    if (wait > options.spin) {
      timeout.tv_sec = static_cast<time_t>((wait - options.spin) / 1000000000);
      timeout.tv_nsec = static_cast<long>((wait - options.spin) % 1000000000);
    }
    int ready = ppoll(fds.data(), fds.size(), &timeout, nullptr);
    timeout = timespec{};
    while (ready == 0 && next >= 0 && Now() < next)
      ready = ppoll(fds.data(), fds.size(), &timeout, nullptr);
    if (ready < 0 && errno != EINTR) Fail("ppoll");
    now = Now();

    if (fds[0].revents & POLLIN) {
      while (auto connection = Accept(listener, options.connectPort, accepted + 1)) {
        ++accepted;
        connections.push_back(std::move(connection));
      }
    }
    for (auto& connection : connections) {
      for (Direction* direction : {&connection->up, &connection->down}) {
        if (!direction->readDone && !direction->Receive(now, delay)) connection->broken = true;
        if (!direction->Flush(now)) connection->broken = true;
      }
    }
    for (auto it = connections.begin(); it != connections.end();) {
      if (!(*it)->Done()) {
        ++it;
        continue;
      }
      Report(options.statsPath, **it, (*it)->broken ? "broken" : "closed");
      close((*it)->client);
      close((*it)->server);
      it = connections.erase(it);
    }
  }
  for (auto& connection : connections) Report(options.statsPath, *connection, "open");
  return 0;
}
