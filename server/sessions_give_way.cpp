#include "server/sessions_give_way.h"

#include <chrono>

#include "server/notification_payload.h"
#include "server/session_name.h"
#include "server/session_table.h"
#include "stack/node_id_key.h"

namespace {

// Five minutes: far beyond what a client takes to come back after its
// connection broke (node-opcua's client asks for 1 minute in all; our own,
// the stack's client, asks for 20 and keeps no session that long), and a
// session that no one comes back for, with its subscriptions, is gone
// within that time even while the table has room.
constexpr UA_Double kMaxSessionTimeoutMs = 5 * 60 * 1000;

// One server per process, so one table and one callback to pass on.
SessionTable sessions;
UA_ServerNotificationCallback passOn = nullptr;

void MakeRoom(UA_Server* server) {
  const UA_NodeId* longest = sessions.LongestDetached();
  if (!longest) return;
  const NodeIdCopy victim = CopyNodeId(*longest);
  const auto detached = std::chrono::duration_cast<std::chrono::seconds>(
      SessionTable::Clock::now() - *sessions.DetachedSince(*victim));
  UA_LOG_INFO(UA_Server_getConfig(server)->logging, UA_LOGCATEGORY_SESSION,
              "Session %N \"%S\" closed to make room for a new session: "
              "without a secure channel for %d s",
              *victim, SessionName(server, *victim), static_cast<int>(detached.count()));
  // Its close comes back here as SESSION_CLOSED, which drops it from the table.
  UA_Server_closeSession(server, victim.get());
  sessions.Closed(*victim);
}

void Follow(UA_Server* server, UA_ApplicationNotificationType type, const UA_KeyValueMap& payload) {
  const UA_NodeId* session = PayloadNodeId(payload, "session-id");
  if (!session) return;
  switch (type) {
    case UA_APPLICATIONNOTIFICATIONTYPE_SESSION_CREATED: {
      sessions.Attached(*session);
      const UA_UInt16 limit = UA_Server_getConfig(server)->maxSessions;
      if (limit != 0 && sessions.Size() >= limit) MakeRoom(server);
      break;
    }
    case UA_APPLICATIONNOTIFICATIONTYPE_SESSION_ACTIVATED:
      sessions.Attached(*session);
      break;
    case UA_APPLICATIONNOTIFICATIONTYPE_SESSION_DEACTIVATED:
      sessions.Detached(*session, SessionTable::Clock::now());
      break;
    case UA_APPLICATIONNOTIFICATIONTYPE_SESSION_CLOSED:
      sessions.Closed(*session);
      break;
    default:
      break;
  }
}

// No exception may cross the stack's C frames; a session left out of the
// table only never gives way.
void OnSessionNotification(UA_Server* server, UA_ApplicationNotificationType type,
                           const UA_KeyValueMap payload) {
  try {
    Follow(server, type, payload);
  } catch (...) {
  }
  if (passOn) passOn(server, type, payload);
}

}  // namespace

void LetSessionsGiveWay(UA_ServerConfig& config) {
  if (config.maxSessionTimeout > kMaxSessionTimeoutMs)
    config.maxSessionTimeout = kMaxSessionTimeoutMs;
  if (config.sessionNotificationCallback != OnSessionNotification) {
    passOn = config.sessionNotificationCallback;
    config.sessionNotificationCallback = OnSessionNotification;
  }
}
