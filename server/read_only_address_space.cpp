/*
 * Replaces the four node management callbacks and the session close callback of the access
 * control, and listens to service notifications to know when to refuse. FollowService sets serving
 * as a request begins and ends; the Allow callbacks all ask Decide, which reads it and sends a
 * refusal to the log through the shared throttle. Closing a session reports what the throttle kept
 * back, drops its entry and then runs the callback that was there before. The state is plain
 * globals without locks, so it relies on the single server thread.
 */
#include "server/read_only_address_space.h"

#include <string>

#include "server/callback_chain.h"
#include "server/notification_payload.h"
#include "server/refusal_throttle.h"
#include "server/session_name.h"
#include "stack/type_table.h"

namespace {

// One server per process, so one throttle and one of each callback to pass on.
RefusalThrottle refusals;
void (*defaultCloseSession)(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*) = nullptr;
UA_ServerNotificationCallback passOnServiceNotification = nullptr;

// What the stack serves right now: the stack serves one request at a time,
// on the server's one thread.
enum class Serving { nothing, nodeManagement, otherRequest };
Serving serving = Serving::nothing;

bool IsNodeManagementRequest(UA_UInt32 requestType) {
  switch (requestType) {
    case UA_NS0ID_ADDNODESREQUEST:
    case UA_NS0ID_ADDREFERENCESREQUEST:
    case UA_NS0ID_DELETENODESREQUEST:
    case UA_NS0ID_DELETEREFERENCESREQUEST:
      return true;
    default:
      return false;
  }
}

void FollowService(UA_Server* server, UA_ApplicationNotificationType type,
                   const UA_KeyValueMap payload) {
  if (type == UA_APPLICATIONNOTIFICATIONTYPE_SERVICE_BEGIN) {
    const UA_UInt32 requestType = ServedRequestType(payload);
    // A type of 0, when the payload names no numeric type in namespace zero, counts as node
    // management, so an unidentified request is refused rather than let through. A read request
    // gives otherRequest, AddNodes gives nodeManagement.
    serving = requestType != 0 && !IsNodeManagementRequest(requestType) ? Serving::otherRequest
                                                                        : Serving::nodeManagement;
  } else if (type == UA_APPLICATIONNOTIFICATIONTYPE_SERVICE_END ||
             type == UA_APPLICATIONNOTIFICATIONTYPE_SERVICE_ASYNC) {
    // A request handed over to asynchronous work ends here too; a value left at otherRequest would
    // let later calls pass Decide.
    serving = Serving::nothing;
  }
  if (passOnServiceNotification) passOnServiceNotification(server, type, payload);
}

void LogRefusal(UA_Server* server, const char* service, const UA_NodeId& session) {
  const RefusalThrottle::Verdict verdict = refusals.Admit(session, RefusalThrottle::Clock::now());
  // The throttle has already counted this one, and a later logged refusal or the close of the
  // session reports it.
  if (!verdict.logged) return;
  const std::string passedOver =
      verdict.passedOverBefore == 0
          ? ""
          : " (" + std::to_string(verdict.passedOverBefore) + " more refused before, not logged)";
  UA_LOG_WARNING(UA_Server_getConfig(server)->logging, UA_LOGCATEGORY_SERVER,
                 "%s refused for session %N \"%S\": the address space is read-only%s", service,
                 session, SessionName(server, session), passedOver.c_str());
}

// No exception may cross the stack's C frames.
UA_Boolean Decide(UA_Server* server, const char* service, const UA_NodeId* session) noexcept {
  if (serving == Serving::otherRequest) return true;  // the stack's own work
  try {
    // Calls without a session share one throttle entry, under the null NodeId.
    LogRefusal(server, service, session ? *session : UA_NODEID_NULL);
  } catch (...) {
    // refused all the same, only not logged
  }
  return false;
}

UA_Boolean AllowAddNode(UA_Server* server, UA_AccessControl*, const UA_NodeId* session, void*,
                        const UA_AddNodesItem*) {
  return Decide(server, "AddNodes", session);
}
UA_Boolean AllowAddReference(UA_Server* server, UA_AccessControl*, const UA_NodeId* session, void*,
                             const UA_AddReferencesItem*) {
  return Decide(server, "AddReferences", session);
}
UA_Boolean AllowDeleteNode(UA_Server* server, UA_AccessControl*, const UA_NodeId* session, void*,
                           const UA_DeleteNodesItem*) {
  return Decide(server, "DeleteNodes", session);
}
UA_Boolean AllowDeleteReference(UA_Server* server, UA_AccessControl*, const UA_NodeId* session,
                                void*, const UA_DeleteReferencesItem*) {
  return Decide(server, "DeleteReferences", session);
}

void LogPassedOver(UA_Server* server, const UA_NodeId& session, std::size_t passedOver) {
  if (passedOver == 0) return;
  UA_LOG_WARNING(UA_Server_getConfig(server)->logging, UA_LOGCATEGORY_SERVER,
                 "Session %N \"%S\" closed: %s more node management requests refused before, "
                 "not logged",
                 session, SessionName(server, session), std::to_string(passedOver).c_str());
}

void CloseSession(UA_Server* server, UA_AccessControl* accessControl, const UA_NodeId* sessionId,
                  void* sessionContext) {
  if (sessionId) {
    try {
      // Forget runs first, as an argument, so the entry is gone before anything in the logging can
      // throw.
      LogPassedOver(server, *sessionId, refusals.Forget(*sessionId));
    } catch (...) {
      // forgotten all the same, only not logged
    }
  }
  // Comes last, so that the session's name is looked up before the default callback does its part;
  // skipped when none was set.
  if (defaultCloseSession) defaultCloseSession(server, accessControl, sessionId, sessionContext);
}

}  // namespace

void KeepAddressSpaceReadOnly(UA_ServerConfig& config) {
  UA_AccessControl& accessControl = config.accessControl;
  accessControl.allowAddNode = AllowAddNode;
  accessControl.allowAddReference = AllowAddReference;
  accessControl.allowDeleteNode = AllowDeleteNode;
  accessControl.allowDeleteReference = AllowDeleteReference;
  // These two earlier callbacks are kept, not dropped like the four above, because the functions
  // that replace them still call them.
  TakePlaceOf(accessControl.closeSession, &CloseSession, defaultCloseSession);
  TakePlaceOf(config.serviceNotificationCallback, &FollowService, passOnServiceNotification);
}
