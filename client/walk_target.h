// Which references the walk goes below: Objects and Variables on the server
// it talks to. The stack resolves a target's namespace URI while it decodes
// the answer, when the server's NamespaceArray (read as the client connects)
// holds it; a URI left over, or a server index above 0, names a node that
// this server may not have, or another node by the same NodeId.
#pragma once

#include <open62541/types.h>

inline bool IsContainer(UA_NodeClass nodeClass) {
  return nodeClass == UA_NODECLASS_OBJECT || nodeClass == UA_NODECLASS_VARIABLE;
}

bool IsOnThisServer(const UA_ExpandedNodeId& target);

inline bool IsEntered(const UA_ReferenceDescription& reference) {
  return IsContainer(reference.nodeClass) && IsOnThisServer(reference.nodeId);
}
