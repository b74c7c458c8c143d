// The fields of the stack's application notifications that the server's
// guards read (open62541's common.h lists each notification's payload).
// Every request the server serves brings two such notifications, so the
// fields are found by a plain look through the few there are.
#pragma once

#include <open62541/types.h>

#include <cstring>
#include <string_view>

#include "stack/type_table.h"

// The NodeId under `key` (session-id, service-type), or null when the
// payload has none.
inline const UA_NodeId* PayloadNodeId(const UA_KeyValueMap& payload, std::string_view key) {
  for (std::size_t at = 0; at < payload.mapSize; ++at) {
    const UA_KeyValuePair& field = payload.map[at];
    if (field.key.namespaceIndex != 0 || field.key.name.length != key.size() ||
        std::memcmp(field.key.name.data, key.data(), key.size()) != 0)
      continue;
    return UA_Variant_hasScalarType(&field.value, Descriptor(UA_TYPES_NODEID))
               ? static_cast<const UA_NodeId*>(field.value.data)
               : nullptr;
  }
  return nullptr;
}

// The type of the request served, as its numeric id in namespace zero
// (UA_NS0ID_READREQUEST and so on), or 0 when the payload names none such.
inline UA_UInt32 ServedRequestType(const UA_KeyValueMap& payload) {
  const UA_NodeId* type = PayloadNodeId(payload, "service-type");
  return type && type->namespaceIndex == 0 && type->identifierType == UA_NODEIDTYPE_NUMERIC
             ? type->identifier.numeric
             : 0;
}
