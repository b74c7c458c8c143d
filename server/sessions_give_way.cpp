#include "server/sessions_give_way.h"

#include <chrono>

#include "server/callback_chain.h"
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
UA_ServerNotificationCallback passOnSessionNews = nullptr;
UA_ServerNotificationCallback passOnServiceNews = nullptr;

int SecondsSince(SessionTable::Clock::time_point since, SessionTable::Clock::time_point now) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - since).count());
}

// `asking` is the session the request came on, if any: it stays, as the
// stack goes on using it for the request.
void MakeRoom(UA_Server* server, const UA_NodeId* asking) {
  const SessionTable::Clock::time_point now = SessionTable::Clock::now();
  const UA_NodeId* givingWay = sessions.GivingWay(now);
  if (!givingWay || (asking && UA_NodeId_equal(givingWay, asking))) return;
  const NodeIdCopy victim = CopyNodeId(*givingWay);
  const UA_Logger* logging = UA_Server_getConfig(server)->logging;
  if (const auto detached = sessions.DetachedSince(*victim))
    UA_LOG_INFO(logging, UA_LOGCATEGORY_SESSION,
                "Session %N \"%S\" closed to make room for a new session: "
                "without a secure channel for %d s",
                *victim, SessionName(server, *victim), SecondsSince(*detached, now));
  else
    UA_LOG_INFO(logging, UA_LOGCATEGORY_SESSION,
                "Session %N \"%S\" closed to make room for a new session: "
                "not activated %d s after it was created",
                *victim, SessionName(server, *victim),
                SecondsSince(sessions.CreatedAt(*victim).value_or(now), now));
  // Its close comes back here as SESSION_CLOSED, which drops it from the table.
  UA_Server_closeSession(server, victim.get());
  sessions.Closed(*victim);
}

void FollowSession(UA_ApplicationNotificationType type, const UA_KeyValueMap& payload) {
  const UA_NodeId* session = PayloadNodeId(payload, "session-id");
  if (!session) return;
  switch (type) {
    case UA_APPLICATIONNOTIFICATIONTYPE_SESSION_CREATED:
      sessions.Created(*session, SessionTable::Clock::now());
      break;
    case UA_APPLICATIONNOTIFICATIONTYPE_SESSION_ACTIVATED:
      sessions.Activated(*session);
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

// A CreateSession that would find the table full: one session gives way
// before the stack looks.
void FollowCreateSession(UA_Server* server, UA_ApplicationNotificationType type,
                         const UA_KeyValueMap& payload) {
  if (type != UA_APPLICATIONNOTIFICATIONTYPE_SERVICE_BEGIN) return;
  if (ServedRequestType(payload) != UA_NS0ID_CREATESESSIONREQUEST) return;
  const UA_UInt16 limit = UA_Server_getConfig(server)->maxSessions;
  if (limit != 0 && sessions.Size() >= limit)
    MakeRoom(server, PayloadNodeId(payload, "session-id"));
}

// No exception may cross the stack's C frames; a session left out of the
// table only never gives way.
void OnSessionNotification(UA_Server* server, UA_ApplicationNotificationType type,
                           const UA_KeyValueMap payload) {
  try {
    FollowSession(type, payload);
  } catch (...) {
  }
  if (passOnSessionNews) passOnSessionNews(server, type, payload);
}

void OnServiceNotification(UA_Server* server, UA_ApplicationNotificationType type,
                           const UA_KeyValueMap payload) {
  try {
    FollowCreateSession(server, type, payload);
  } catch (...) {
  }
  if (passOnServiceNews) passOnServiceNews(server, type, payload);
}

}  // namespace

void LetSessionsGiveWay(UA_ServerConfig& config) {
  if (config.maxSessionTimeout > kMaxSessionTimeoutMs)
    config.maxSessionTimeout = kMaxSessionTimeoutMs;
  TakePlaceOf(config.sessionNotificationCallback, &OnSessionNotification, passOnSessionNews);
  TakePlaceOf(config.serviceNotificationCallback, &OnServiceNotification, passOnServiceNews);
}
