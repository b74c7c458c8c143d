#include "server/read_only_address_space.h"

#include <string>

#include "server/refusal_throttle.h"
#include "stack/type_table.h"

namespace {

// One server per process, so one throttle and one close to pass on.
RefusalThrottle refusals;
void (*defaultCloseSession)(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*) = nullptr;

// The session's name is the client's own text; the logger shows it safely.
UA_String SessionName(UA_Server* server, const UA_NodeId& session) {
  UA_Variant name;
  UA_Variant_init(&name);
  const UA_QualifiedName key = UA_QUALIFIEDNAME(0, const_cast<char*>("sessionName"));
  if (UA_Server_getSessionAttribute(server, &session, key, &name) != UA_STATUSCODE_GOOD ||
      !UA_Variant_hasScalarType(&name, Descriptor(UA_TYPES_STRING)))
    return UA_STRING_NULL;
  return *static_cast<const UA_String*>(name.data);
}

void LogRefusal(UA_Server* server, const char* service, const UA_NodeId& session) {
  const RefusalThrottle::Verdict verdict = refusals.Admit(session, RefusalThrottle::Clock::now());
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
UA_Boolean Refuse(UA_Server* server, const char* service, const UA_NodeId* session) noexcept {
  try {
    LogRefusal(server, service, session ? *session : UA_NODEID_NULL);
  } catch (...) {
    // refused all the same, only not logged
  }
  return false;
}

UA_Boolean RefuseAddNode(UA_Server* server, UA_AccessControl*, const UA_NodeId* session, void*,
                         const UA_AddNodesItem*) {
  return Refuse(server, "AddNodes", session);
}
UA_Boolean RefuseAddReference(UA_Server* server, UA_AccessControl*, const UA_NodeId* session, void*,
                              const UA_AddReferencesItem*) {
  return Refuse(server, "AddReferences", session);
}
UA_Boolean RefuseDeleteNode(UA_Server* server, UA_AccessControl*, const UA_NodeId* session, void*,
                            const UA_DeleteNodesItem*) {
  return Refuse(server, "DeleteNodes", session);
}
UA_Boolean RefuseDeleteReference(UA_Server* server, UA_AccessControl*, const UA_NodeId* session,
                                 void*, const UA_DeleteReferencesItem*) {
  return Refuse(server, "DeleteReferences", session);
}

void CloseSession(UA_Server* server, UA_AccessControl* accessControl, const UA_NodeId* sessionId,
                  void* sessionContext) {
  if (defaultCloseSession) defaultCloseSession(server, accessControl, sessionId, sessionContext);
  if (sessionId) refusals.Forget(*sessionId);
}

}  // namespace

void KeepAddressSpaceReadOnly(UA_ServerConfig& config) {
  UA_AccessControl& accessControl = config.accessControl;
  accessControl.allowAddNode = RefuseAddNode;
  accessControl.allowAddReference = RefuseAddReference;
  accessControl.allowDeleteNode = RefuseDeleteNode;
  accessControl.allowDeleteReference = RefuseDeleteReference;
  if (accessControl.closeSession != CloseSession) {
    defaultCloseSession = accessControl.closeSession;
    accessControl.closeSession = CloseSession;
  }
}
