#include "client/walk_target.h"

// An empty URI still counts as one: the decoder leaves it pointing at the
// empty-array sentinel, and the server named no namespace that holds it.
bool IsOnThisServer(const UA_ExpandedNodeId& target) {
  return target.serverIndex == 0 && target.namespaceUri.data == nullptr &&
         target.namespaceUri.length == 0;
}
