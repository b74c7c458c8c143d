/*
 * Stands between the stack's TCP connection manager and the server by replacing the manager's
 * open, send and close functions. Received bytes and replies go into ConnectionBacklogs, which
 * reaches the socket, the server's callback and the stack's own close through StackLink. A
 * one-shot timer drains kept replies and a delayed callback takes turns, both scheduled again
 * while work remains. All of it works on the one global `served`, which must be set before a
 * replaced function runs.
 */
#include "server/unwaited_connections.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "server/connection_backlog.h"
#include "server/socket_send.h"

namespace {

using ConnectionId = ConnectionBacklogs::ConnectionId;
using Clock = ConnectionBacklogs::Clock;

// How often kept replies are offered to their sockets again: a reader of
// 1 MB/s takes 10 kB meanwhile, well within a socket's buffers.
constexpr UA_Double kDrainIntervalMs = 10.0;

// Borrows the bytes without a copy, so the view lasts only as long as the stack's buffer.
std::string_view View(const UA_ByteString& bytes) {
  return {reinterpret_cast<const char*>(bytes.data), bytes.length};
}

// The stack's connection manager and what it would have called.
struct TcpManager {
  UA_ConnectionManager* manager = nullptr;
  UA_StatusCode (*openConnection)(UA_ConnectionManager*, const UA_KeyValueMap*, void*, void*,
                                  UA_ConnectionManager_connectionCallback) = nullptr;
  // The stack's own function, saved before the manager's pointer is replaced: a call through the
  // manager would lead back to CloseWhenSent.
  UA_StatusCode (*closeConnection)(UA_ConnectionManager*, uintptr_t) = nullptr;
  UA_ConnectionManager_connectionCallback serverCallback = nullptr;
};

// What the server's callback takes for a connection, as the stack last
// passed it.
struct Receiver {
  void* application;
  void** context;
};

const UA_Logger* Logger(const TcpManager& tcp) {
  return tcp.manager->eventSource.eventLoop->logger;
}

class StackLink final : public ConnectionBacklogs::Link {
 public:
  explicit StackLink(TcpManager& tcp) : tcp_(tcp) {}

  // Filled when a message arrives and erased when the connection closes.
  std::unordered_map<ConnectionId, Receiver> receivers;

  std::size_t Send(ConnectionId connection, std::string_view bytes) override {
    const SocketSend sent = SendWithoutWaiting(connection, bytes);
    if (sent.error == 0) return sent.sent;
    UA_LOG_ERROR(Logger(tcp_), UA_LOGCATEGORY_NETWORK, "TCP %u\t| Send failed with error %s",
                 static_cast<unsigned>(connection), SocketErrorText(sent.error).c_str());
    return kFailed;
  }

  void Deliver(ConnectionId connection, std::string_view bytes) override {
    const auto receiver = receivers.find(connection);
    // A connection that has closed meanwhile has no entry, and its bytes are dropped.
    if (receiver == receivers.end()) return;
    // UA_ByteString has no const form, hence the cast; the message borrows the bytes for the
    // length of the call.
    const UA_ByteString message{bytes.size(),
                                reinterpret_cast<UA_Byte*>(const_cast<char*>(bytes.data()))};
    tcp_.serverCallback(tcp_.manager, connection, receiver->second.application,
                        receiver->second.context, UA_CONNECTIONSTATE_ESTABLISHED,
                        &UA_KEYVALUEMAP_NULL, message);
  }

  void Close(ConnectionId connection, CloseReason reason) override {
    LogClose(connection, reason);
    tcp_.closeConnection(tcp_.manager, connection);
  }

 private:
  void LogClose(ConnectionId connection, CloseReason reason) const {
    const char* why = nullptr;
    unsigned long bound = 0;
    // Every reason that gets past this switch must set `why`, whose single %lu takes `bound`. An
    // asked close is ordinary, and a failed send has already been logged by Send.
    switch (reason) {
      case CloseReason::kAsked:
      case CloseReason::kSendFailed:
        return;
      case CloseReason::kStalled:
        why = "the client took nothing of its replies for %lu ms";
        bound = static_cast<unsigned long>(kStallLimit.count());
        break;
      case CloseReason::kKeptTooMuch:
        why = "its replies waiting to be sent passed %lu bytes";
        bound = kKeptBytesPerConnection;
        break;
      case CloseReason::kHeldTooMuch:
        why = "it sent %lu bytes of requests while its replies waited";
        bound = kHeldBytesPerConnection;
        break;
      case CloseReason::kAllTooMuch:
        why = "what waits for all clients passed %lu bytes, and this one took nothing for longest";
        bound = kBacklogBytesInAll;
        break;
    }
    char text[160];
    std::snprintf(text, sizeof text, why, bound);
    UA_LOG_WARNING(Logger(tcp_), UA_LOGCATEGORY_NETWORK, "TCP %u\t| Closed: %s",
                   static_cast<unsigned>(connection), text);
  }

  TcpManager& tcp_;
};

// One server per process.
struct Served {
  // The order matters: `link` keeps a reference to `tcp`, and `backlogs` is built on `link`.
  // Members are constructed in this order and destroyed in reverse.
  TcpManager tcp;
  StackLink link{tcp};
  ConnectionBacklogs backlogs{link};
  bool drainScheduled = false;
  // The event loop is given this struct's address, so it must stay in place until the callback
  // runs; `turnsScheduled` keeps it from being added twice.
  UA_DelayedCallback turns{};
  bool turnsScheduled = false;
};
std::unique_ptr<Served> served;

void ScheduleDrain();
void ScheduleTurns();

// Once a round of the event loop, before it looks at the sockets again.
void TakeTurnsNow(void*, void*) {
  // Cleared first, or ScheduleTurns below would take the callback for still waiting and the turns
  // would stop.
  served->turnsScheduled = false;
  try {
    served->backlogs.TakeTurns();
  } catch (...) {
    // memory ran out: the turns come again next round
  }
  ScheduleTurns();
  ScheduleDrain();
}

void ScheduleTurns() {
  if (served->turnsScheduled || !served->backlogs.HasTurns()) return;
  UA_EventLoop* loop = served->tcp.manager->eventSource.eventLoop;
  served->turns.callback = TakeTurnsNow;
  served->turnsScheduled = true;
  loop->addDelayedCallback(loop, &served->turns);
}

// Both, after whatever may have kept or held bytes.
void ScheduleBoth() {
  ScheduleDrain();
  ScheduleTurns();
}

void DrainNow(void*, void*) {
  served->drainScheduled = false;
  try {
    served->backlogs.Drain(Clock::now());
  } catch (...) {
    // memory ran out: what is kept stays kept for the next round
  }
  ScheduleBoth();
}

void ScheduleDrain() {
  if (served->drainScheduled || !served->backlogs.Pending()) return;
  UA_EventLoop* loop = served->tcp.manager->eventSource.eventLoop;
  UA_UInt64 timer = 0;
  // The timer fires once and DrainNow sets the next while replies are pending, so an idle server
  // has none. The flag is set only on success; after a failure the next call tries again.
  if (loop->addTimer(loop, DrainNow, nullptr, nullptr, kDrainIntervalMs, nullptr,
                     UA_TIMERPOLICY_ONCE, &timer) == UA_STATUSCODE_GOOD)
    served->drainScheduled = true;
}

// A connection the listening socket has just accepted: the stack names its
// peer.
bool IsAccepted(UA_ConnectionState state, const UA_KeyValueMap* params) {
  return state == UA_CONNECTIONSTATE_ESTABLISHED && params &&
         UA_KeyValueMap_get(params, UA_QUALIFIEDNAME(0, const_cast<char*>("remote-address")));
}

// No exception may cross the stack's C frames: a connection whose bytes
// cannot be kept or held is closed.
void OnConnection(UA_ConnectionManager* manager, uintptr_t connection, void* application,
                  void** context, UA_ConnectionState state, const UA_KeyValueMap* params,
                  UA_ByteString message) {
  try {
    // The connection's state is dropped first, then the server is told by the call at the end.
    if (state == UA_CONNECTIONSTATE_CLOSING) {
      served->backlogs.Closed(connection);
      served->link.receivers.erase(connection);
    } else if (message.length != 0) {
      // Stored before Received, because Deliver drops bytes of a connection without an entry.
      served->link.receivers[connection] = {application, context};
      served->backlogs.Received(connection, View(message));
      ScheduleBoth();
      // The bytes reach the server through Deliver; going on to the call below would hand them
      // over a second time.
      return;
    } else if (IsAccepted(state, params)) {
      LimitSendBuffer(connection);
    }
  } catch (...) {
    // The stack's own close, which does not go through the backlogs again.
    served->tcp.closeConnection(manager, connection);
    return;
  }
  served->tcp.serverCallback(manager, connection, application, context, state, params, message);
}

UA_StatusCode OpenConnection(UA_ConnectionManager* manager, const UA_KeyValueMap* params,
                             void* application, void* context,
                             UA_ConnectionManager_connectionCallback callback) {
  // One callback serves all connections, the last one passed here; the stack gets OnConnection in
  // its place.
  served->tcp.serverCallback = callback;
  return served->tcp.openConnection(manager, params, application, context, OnConnection);
}

UA_StatusCode SendKeepingTheRest(UA_ConnectionManager* manager, uintptr_t connection,
                                 const UA_KeyValueMap*, UA_ByteString* buffer) {
  // Stays false when Reply throws, so the caller then gets BADCONNECTIONCLOSED.
  bool taken = false;
  try {
    taken = served->backlogs.Reply(connection, View(*buffer), Clock::now());
    ScheduleBoth();
  } catch (...) {
    served->tcp.closeConnection(manager, connection);
  }
  // The buffer is released whether the reply was taken or not, so the view passed to Reply ends
  // here.
  manager->freeNetworkBuffer(manager, connection, buffer);
  return taken ? UA_STATUSCODE_GOOD : UA_STATUSCODE_BADCONNECTIONCLOSED;
}

UA_StatusCode CloseWhenSent(UA_ConnectionManager* manager, uintptr_t connection) {
  try {
    served->backlogs.CloseWhenSent(connection);
    ScheduleBoth();
    // Good means the close was accepted; the connection may stay open until StackLink::Close is
    // called for it.
    return UA_STATUSCODE_GOOD;
  } catch (...) {
    return served->tcp.closeConnection(manager, connection);
  }
}

UA_ConnectionManager* TcpConnectionManager(UA_EventLoop* loop) {
  const UA_String tcp = UA_STRING(const_cast<char*>("tcp"));
  for (UA_EventSource* source = loop ? loop->eventSources : nullptr; source;
       source = source->next) {
    if (source->eventSourceType != UA_EVENTSOURCETYPE_CONNECTIONMANAGER) continue;
    // The event source is the first member of UA_ConnectionManager, so once the type is checked
    // the pointer can be cast.
    auto* manager = reinterpret_cast<UA_ConnectionManager*>(source);
    if (UA_String_equal(&manager->protocol, &tcp)) return manager;
  }
  return nullptr;
}

}  // namespace

bool ServeWithoutWaitingOnClients(UA_ServerConfig& config) {
  UA_ConnectionManager* manager = TcpConnectionManager(config.eventLoop);
  if (!manager) return false;
  // Already installed: a second pass would save the replacements as the stack's own functions, and
  // each would then call itself without end.
  if (manager->sendWithConnection == SendKeepingTheRest) return true;
  served = std::make_unique<Served>();
  served->tcp.manager = manager;
  served->tcp.openConnection = manager->openConnection;
  served->tcp.closeConnection = manager->closeConnection;
  manager->openConnection = OpenConnection;
  manager->sendWithConnection = SendKeepingTheRest;
  manager->closeConnection = CloseWhenSent;
  return true;
}

void StopWaitingOnClosingConnections() {
  // Does nothing when the connections were never taken over.
  if (served) served->backlogs.StopWaiting();
}
