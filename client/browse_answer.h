// What the walk knows of one node: the status of its browse and its forward
// references, gathered over every page the server sent; and node ids held
// as map keys.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "stack/records.h"

struct BrowseAnswer {
  BrowseAnswer() = default;
  BrowseAnswer(const BrowseAnswer&) = delete;
  BrowseAnswer& operator=(const BrowseAnswer&) = delete;
  ~BrowseAnswer();

  // Moves the references of one page over; the page keeps an array of empty
  // records, which the stack releases with the page.
  void TakeReferences(UA_BrowseResult& page);

  UA_StatusCode status = UA_STATUSCODE_GOOD;
  std::vector<UA_ReferenceDescription> references;
};

using SharedAnswer = std::shared_ptr<const BrowseAnswer>;

// A node id of our own, at a fixed address for as long as it lives.
using NodeIdCopy = std::unique_ptr<ScopedRecord<UA_NodeId>>;
NodeIdCopy CopyNodeId(const UA_NodeId& id);

// Node ids compared by value through pointers.
struct NodeIdHash {
  std::size_t operator()(const UA_NodeId* id) const { return UA_NodeId_hash(id); }
};
struct NodeIdEqual {
  bool operator()(const UA_NodeId* a, const UA_NodeId* b) const { return UA_NodeId_equal(a, b); }
};

// The walk enters Objects and Variables only.
inline bool IsContainer(UA_NodeClass nodeClass) {
  return nodeClass == UA_NODECLASS_OBJECT || nodeClass == UA_NODECLASS_VARIABLE;
}
