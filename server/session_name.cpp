/*
 * Reads the sessionName attribute from the server and returns its text without copying it; a
 * failed lookup or a null from ValueOf gives UA_STRING_NULL.
 */
#include "server/session_name.h"

#include "stack/data_value.h"

UA_String SessionName(UA_Server* server, const UA_NodeId& session) {
  UA_Variant name;
  UA_Variant_init(&name);
  const UA_QualifiedName key = UA_QUALIFIEDNAME(0, const_cast<char*>("sessionName"));
  if (UA_Server_getSessionAttribute(server, &session, key, &name) != UA_STATUSCODE_GOOD)
    return UA_STRING_NULL;
  const UA_String* text = ValueOf<UA_String>(name, UA_TYPES_STRING);
  return text ? *text : UA_STRING_NULL;
}
