// One look through an answer's references for the nodes the walk will enter
// later, shared by the cursor (the answers on its path) and the prefetch
// policy (the answers it holds). Each reference is found settled (nothing
// below it is left to ask) or pending; the one who holds the answer keeps
// how far its references are settled for good (its mark), starts the next
// look there and moves the mark to Settled() when a look ends, so that
// looking again and again costs no more than the references once. The scan
// itself only reads.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <cstdint>

#include "client/browse/browse_answer.h"
#include "stack/node_id_key.h"

// Which references the walk goes below: Objects and Variables on the server
// it talks to. The stack resolves a target's namespace URI while it decodes
// the answer, when the server's NamespaceArray (read as the client connects)
// holds it; a URI left over, or a server index above 0, names a node that
// this server may not have, or another node by the same NodeId.
// An empty URI still counts as one: the decoder leaves it pointing at the
// empty-array sentinel, and the server named no namespace that holds it.
inline bool WalkEnters(const UA_ReferenceDescription& reference) {
  const UA_ExpandedNodeId& target = reference.nodeId;
  return (reference.nodeClass == UA_NODECLASS_OBJECT ||
          reference.nodeClass == UA_NODECLASS_VARIABLE) &&
         target.serverIndex == 0 && target.namespaceUri.data == nullptr &&
         target.namespaceUri.length == 0;
}

// Nodes whose answers are alike in size, as far as the walk can tell before
// it has them: the target's type definition, from the reference that names
// the node. The start node, whose answer no reference names, has a kind of
// its own.
using AnswerKind = std::uint32_t;
constexpr AnswerKind kStartKind = 0;
inline AnswerKind KindOf(const UA_ReferenceDescription& reference) {
  return SpreadHash(reference.typeDefinition.nodeId) | 1u;
}

// What lies below a node the walk will enter later, as a look ahead finds it.
enum class Ahead {
  kSettled,  // the node and everything below it that the walk enters is held
  kPending,  // asked, or something below it is asked or not yet asked
  kStop,     // no further nodes now: the look ends here
};

// True when every reference before `settled` settles the whole answer; a
// failed answer has none.
bool AllSettled(const BrowseAnswer& answer, std::size_t settled);

class ReferenceScan {
 public:
  // Starts at `settled`, the holder's mark.
  ReferenceScan(const BrowseAnswer& answer, std::size_t settled);

  // The next reference, or null once all are looked at.
  const UA_ReferenceDescription* Next();

  // What lies below the reference Next gave last.
  void Record(Ahead found);

  // Settled when every reference this look met was.
  Ahead Found() const { return allSettled_ ? Ahead::kSettled : Ahead::kPending; }
  // Where the holder's mark goes: past every reference recorded while all
  // this look met were settled.
  std::size_t Settled() const { return settled_; }

 private:
  const BrowseAnswer* answer_;
  std::size_t settled_;
  std::size_t position_;
  bool allSettled_ = true;
};
