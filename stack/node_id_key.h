// Node ids as keys of hashed containers: an owned copy, and hashing and
// equality by value, directly or through pointers. A container keyed by a
// copy's address needs the copy to stay where it is: in a node of its own,
// or in a deque grown and shrunk only at its ends.
#pragma once

#include <open62541/types.h>

#include <cstddef>

#include "stack/records.h"

// A node id of our own.
using NodeIdCopy = ScopedRecord<UA_NodeId>;
NodeIdCopy CopyNodeId(const UA_NodeId& id);

// Numeric ids, nearly all that a walk meets, are hashed in place; the
// others by the stack.
struct NodeIdHash {
  std::size_t operator()(const UA_NodeId& id) const {
    if (id.identifierType == UA_NODEIDTYPE_NUMERIC)
      return std::size_t{id.identifier.numeric} ^ (std::size_t{id.namespaceIndex} << 16);
    return UA_NodeId_hash(&id);
  }
  std::size_t operator()(const UA_NodeId* id) const { return (*this)(*id); }
};
struct NodeIdEqual {
  bool operator()(const UA_NodeId& a, const UA_NodeId& b) const { return UA_NodeId_equal(&a, &b); }
  bool operator()(const UA_NodeId* a, const UA_NodeId* b) const { return UA_NodeId_equal(a, b); }
};
