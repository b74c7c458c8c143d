// What the server has for its clients' connections that it could not hand
// over without waiting: replies a socket had no room for (kept), and the
// requests that came in on that connection meanwhile (held). No send waits
// on a socket, and a connection whose replies wait has none of its requests
// processed until they have gone: a client that does not read buys neither
// time nor memory, and every other client is served meanwhile.
//
// Every connection has its turn: one chunk of its requests goes to the
// server at a time, the rest is held for its next turn (TakeTurns, which the
// server's loop calls once a round while HasTurns), so that a client sending
// many requests at once delays another client's request by one of its own
// at most.
//
// Life cycle of a connection's record: made by its first bytes either way.
// While nothing is kept, one chunk of its requests goes to the server as it
// comes and the rest in its next turns, and its replies go to its socket as
// far as it takes them. A reply the socket cannot take whole is kept; from
// then on its requests are held and have no turns. Drain, which the server's
// loop calls every few milliseconds while Pending, sends what is kept as the
// socket takes it; once all has gone, the held requests have their turns
// again, until a reply is kept again. A connection is closed (Link::Close) when it took
// nothing of its kept replies for kStallLimit, when what it keeps or holds
// passes its bound, or when all connections together pass theirs (the one
// that has gone longest without taking anything first). A close the server
// asks for waits until the kept replies have gone (an error message among
// them), within the same limit, unless the server is stopping. The record
// goes when the connection has closed (Closed).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/request_chunks.h"

// A connection whose kept replies make no progress for this long is closed.
constexpr std::chrono::milliseconds kStallLimit{2000};
// What is kept for one connection: the replies to one request at most, as
// its requests wait meanwhile; the largest reply this server makes is about
// 2 MB (a Read of 10,000 ServerStatus values, a Browse of 1,000 nodes).
constexpr std::size_t kKeptBytesPerConnection = 16 * 1024 * 1024;
// Requests that came in while replies wait: one message at its limit
// (client_limits.cpp, 2 MiB) and what one receive brings.
constexpr std::size_t kHeldBytesPerConnection = 2 * 1024 * 1024 + 64 * 1024;
// Everything kept and held, for all connections together.
constexpr std::size_t kBacklogBytesInAll = 16 * 1024 * 1024;

enum class CloseReason {
  kAsked,        // by the server
  kSendFailed,   // the socket failed
  kStalled,      // took nothing for kStallLimit
  kKeptTooMuch,  // kKeptBytesPerConnection passed
  kHeldTooMuch,  // kHeldBytesPerConnection passed
  kAllTooMuch,   // kBacklogBytesInAll passed, and this one took nothing for longest
};

class ConnectionBacklogs {
 public:
  using Clock = std::chrono::steady_clock;
  using ConnectionId = std::uintptr_t;

  // What the backlogs do to connections; each is called from the backlogs'
  // own calls only.
  class Link {
   public:
    // Hands bytes to the connection's socket without waiting: how many it
    // took, or kFailed (the failure reported where it is known).
    static constexpr std::size_t kFailed = static_cast<std::size_t>(-1);
    virtual std::size_t Send(ConnectionId connection, std::string_view bytes) = 0;
    // Hands received bytes to the server; it may reply (Reply) from inside.
    virtual void Deliver(ConnectionId connection, std::string_view bytes) = 0;
    virtual void Close(ConnectionId connection, CloseReason reason) = 0;

   protected:
    ~Link() = default;
  };

  explicit ConnectionBacklogs(Link& link) : link_(link) {}

  // A reply of the server's: false when the connection failed or closes.
  bool Reply(ConnectionId connection, std::string_view bytes, Clock::time_point now);
  void Received(ConnectionId connection, std::string_view bytes);
  // The server asks the connection to close.
  void CloseWhenSent(ConnectionId connection);
  // The server is stopping: closes it asks for, and those that wait, come
  // at once.
  void StopWaiting();
  void Closed(ConnectionId connection);

  void Drain(Clock::time_point now);
  // Whether anything is kept: Drain has work.
  bool Pending() const { return keptBytes_ != 0; }
  // One chunk for each connection that holds requests and keeps no reply.
  void TakeTurns();
  bool HasTurns() const { return !turns_.empty(); }

  // What is kept and held, for all connections (the bound of kBacklogBytesInAll).
  std::size_t Bytes() const { return bytes_; }

 private:
  // Bytes in the order they came, in the pieces they came in (so that
  // what is counted is what is held); the first piece may be taken in part.
  class Pieces {
   public:
    void Append(std::string_view bytes);
    std::string_view Front() const;
    void Consume(std::size_t bytes);
    // The first piece, as it is left, taken out.
    std::string TakeFront();
    void PutBackFront(std::string piece);
    void Clear();
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

   private:
    std::deque<std::string> pieces_;
    std::size_t frontTaken_ = 0;
    std::size_t size_ = 0;
  };

  struct Record {
    ChunkBoundaries chunks;
    Pieces kept;
    Pieces held;
    Clock::time_point lastProgress{};
    bool closeWhenSent = false;
    bool closing = false;
    bool hasTurn = false;  // in turns_

    bool Waits() const { return !kept.Empty() || !held.Empty(); }
  };

  Record* Find(ConnectionId connection);
  // One chunk to the server, the rest held for the next turns.
  void HandOnAChunk(ConnectionId connection, Record& record, std::string_view bytes);
  void HandOnAHeldChunk(ConnectionId connection, Record& record);
  void QueueTurn(ConnectionId connection, Record& record);
  void Keep(ConnectionId connection, Record& record, std::string_view bytes);
  void Hold(ConnectionId connection, Record& record, std::string_view bytes);
  // False when the connection failed.
  bool SendKept(ConnectionId connection, Record& record, Clock::time_point now);
  void DrainOne(ConnectionId connection, Clock::time_point now);
  void KeepWithinAll();
  void Close(ConnectionId connection, Record& record, CloseReason reason);
  void Forget(Record& record);

  Link& link_;
  std::unordered_map<ConnectionId, Record> records_;
  std::vector<ConnectionId> turns_;
  std::size_t bytes_ = 0;
  std::size_t keptBytes_ = 0;
  bool stopping_ = false;
};
