// Node ids as keys of hashed containers: an owned copy at a fixed address,
// and hashing and equality by value through pointers.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <memory>

#include "stack/records.h"

// A node id of our own, at a fixed address for as long as it lives.
using NodeIdCopy = std::unique_ptr<ScopedRecord<UA_NodeId>>;
NodeIdCopy CopyNodeId(const UA_NodeId& id);

struct NodeIdHash {
  std::size_t operator()(const UA_NodeId* id) const { return UA_NodeId_hash(id); }
};
struct NodeIdEqual {
  bool operator()(const UA_NodeId* a, const UA_NodeId* b) const { return UA_NodeId_equal(a, b); }
};
