/*
 * Deep-copies a node id into a record that releases it.
 */
#include "stack/node_id_key.h"

NodeIdCopy CopyNodeId(const UA_NodeId& id) {
  NodeIdCopy copy(UA_TYPES_NODEID);
  UA_copy(&id, copy.get(), Descriptor(UA_TYPES_NODEID));
  return copy;
}
