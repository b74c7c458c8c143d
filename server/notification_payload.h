// The fields of the stack's application notifications that the server's
// guards read (open62541's common.h lists each notification's payload).
#pragma once

#include <open62541/types.h>
#include <open62541/util.h>

#include "stack/type_table.h"

// The NodeId under `key` (session-id, service-type), or null when the
// payload has none.
inline const UA_NodeId* PayloadNodeId(const UA_KeyValueMap& payload, const char* key) {
  return static_cast<const UA_NodeId*>(UA_KeyValueMap_getScalar(
      &payload, UA_QUALIFIEDNAME(0, const_cast<char*>(key)), Descriptor(UA_TYPES_NODEID)));
}
