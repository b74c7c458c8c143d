// The order of the walk's lines: depth-first from a start node, one line per
// forward reference, entering Objects and Variables of this server that are
// not already on the path from the start node. Answers may come in any order and ahead of
// time; the lines come out in this order all the same.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_set>

#include "client/browse_answer.h"
#include "client/walk_target.h"
#include "stack/node_id_key.h"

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

  // The nodes the walk will enter later, known from the answers it holds,
  // nearest first (the order in which it will need them). A pass starts with
  // RestartUpcoming and lasts until the next NextLine or Provide. A node the
  // caller marks settled is not offered by later passes; the others are.
  void RestartUpcoming();
  const UA_NodeId* NextUpcoming();
  void SettleUpcoming();

  // Levels and references looked at so far, the cursor's own work.
  std::size_t Steps() const { return steps_; }

 private:
  struct Level {
    Level(const UA_NodeId& id, std::int32_t levelDepth, std::ptrdiff_t levelBelow)
        : node(CopyNodeId(id)), depth(levelDepth), below(levelBelow) {}
    NodeIdCopy node;
    std::int32_t depth;
    SharedAnswer answer;
    std::size_t next = 0;     // the reference of the next line
    std::size_t settled = 0;  // references before this one need no offering
    // The nearest level below that may still have references to offer; levels
    // only lose such references, so skipping ahead stays right.
    std::ptrdiff_t below;
  };

  // Where a pass of upcoming nodes stands.
  struct Pass {
    std::ptrdiff_t level = -1;
    std::size_t position = 0;
    bool allSettled = true;  // every node offered so far on this level was settled
    bool offered = false;    // a node was offered and not marked settled
  };

  void Enter(const UA_NodeId& node, std::int32_t depth);
  void Leave();
  bool Offerable(const UA_ReferenceDescription& reference) const;
  bool AllSettled(const Level& level) const;
  std::ptrdiff_t NextLevelToOffer(std::ptrdiff_t from);
  void StartLevel(std::ptrdiff_t level);

  std::deque<Level> levels_;
  std::unordered_set<const UA_NodeId*, NodeIdHash, NodeIdEqual> onPath_;
  Pass pass_;
  std::size_t steps_ = 0;
};
