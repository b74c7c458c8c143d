// The order of the walk's lines: depth-first from a start node, one line per
// forward reference, entering Objects and Variables that are not already on
// the path from the start node. Answers may come in any order and ahead of
// time; the lines come out in this order all the same.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_set>

#include "client/browse_answer.h"

class WalkCursor {
 public:
  WalkCursor(const UA_NodeId& start, std::int32_t depth);

  // The node whose answer the next line waits for; null once the walk is done
  // or while lines are ready.
  const UA_NodeId* Needed() const;

  // Gives the cursor the answer for Needed().
  void Provide(SharedAnswer answer);

  // The next line's reference and its depth, or null when the cursor waits
  // for an answer or is done. The reference stays valid until the next call.
  const UA_ReferenceDescription* NextLine(std::int32_t* depth);

  // Offers the nodes the walk will enter later, known from answers already
  // held, in the order it will need them, until `offer` declines one; the
  // next call goes on from there. Each is offered once.
  void OfferUpcoming(const std::function<bool(const UA_NodeId&)>& offer);

 private:
  struct Level {
    Level(const UA_NodeId& id, std::int32_t levelDepth, std::ptrdiff_t levelBelow)
        : node(CopyNodeId(id)), depth(levelDepth), below(levelBelow) {}
    NodeIdCopy node;
    std::int32_t depth;
    SharedAnswer answer;
    std::size_t next = 0;     // the reference of the next line
    std::size_t offered = 0;  // references before this one were offered or passed
    // The nearest level below that may still have references to offer; levels
    // only lose such references, so skipping ahead stays right.
    std::ptrdiff_t below;
  };

  void Enter(const UA_NodeId& node, std::int32_t depth);
  void Leave();
  bool Offerable(const UA_ReferenceDescription& reference) const;
  bool AllOffered(const Level& level) const;
  std::ptrdiff_t NextLevelToOffer(std::ptrdiff_t from);

  std::deque<Level> levels_;
  std::unordered_set<const UA_NodeId*, NodeIdHash, NodeIdEqual> onPath_;
};
