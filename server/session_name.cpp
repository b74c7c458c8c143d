#include "server/session_name.h"

#include "stack/type_table.h"

UA_String SessionName(UA_Server* server, const UA_NodeId& session) {
  UA_Variant name;
  UA_Variant_init(&name);
  const UA_QualifiedName key = UA_QUALIFIEDNAME(0, const_cast<char*>("sessionName"));
  if (UA_Server_getSessionAttribute(server, &session, key, &name) != UA_STATUSCODE_GOOD ||
      !UA_Variant_hasScalarType(&name, Descriptor(UA_TYPES_STRING)))
    return UA_STRING_NULL;
  return *static_cast<const UA_String*>(name.data);
}
