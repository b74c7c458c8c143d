// The order of the walk's lines: depth-first from a start node, one line per
// forward reference, entering Objects and Variables of this server that are
// not already on the path from the start node. Answers may come in any order and ahead of
// time; the lines come out in this order all the same.
//
// Life of a level: entered when a line's target is to be entered (NextLine)
// or at the start; waiting for its answer (Needed) until Provide gives it;
// then writing its lines, one per NextLine, while its upcoming references
// are offered (ForEachUpcoming); left when its lines are done, or at once
// when its answer failed. The walk is done when no level is left.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "client/browse/browse_answer.h"
#include "client/walk/reference_scan.h"
#include "stack/node_id_key.h"

class WalkCursor {
 public:
  WalkCursor(const UA_NodeId& start, std::int32_t depth);

  // The node whose answer the next line waits for; null once the walk is done
  // or while lines are ready.
  const UA_NodeId* Needed() const;
  // The kind of the node Needed() names.
  AnswerKind NeededKind() const;

  // Gives the cursor the answer for Needed().
  void Provide(SharedAnswer answer);

  // The next line's reference and its depth, or null when the cursor waits
  // for an answer or is done. The reference stays valid until the next call.
  const UA_ReferenceDescription* NextLine(std::int32_t* depth);

  // Offers `visit` the nodes the walk will enter later, known from the
  // answers it holds, nearest first (the order in which it will need them),
  // until it answers kStop. A node it finds settled is not offered again;
  // the others are, by the next call. True when every such node was offered:
  // the visitor never stopped, and none was left out for being on the path
  // (it may be offered once its level is left).
  using Visitor = std::function<Ahead(const UA_ReferenceDescription& reference)>;
  bool ForEachUpcoming(const Visitor& visit);

  // Levels and references looked at so far, the cursor's own work.
  std::size_t Steps() const { return steps_; }

 private:
  struct Level {
    Level(const UA_NodeId& id, AnswerKind levelKind, std::int32_t levelDepth,
          std::ptrdiff_t levelBelow)
        : node(CopyNodeId(id)), kind(levelKind), depth(levelDepth), below(levelBelow) {}
    NodeIdCopy node;
    AnswerKind kind;
    std::int32_t depth;
    SharedAnswer answer;
    std::size_t next = 0;  // the reference of the next line
    // References before this one need no offering: the cursor's own mark,
    // moved by its lines and at the end of its offers (ReferenceScan::Settled).
    std::size_t settled = 0;
    // The nearest level below that may still have references to offer; levels
    // only lose such references, so skipping ahead stays right.
    std::ptrdiff_t below;
    bool inARow = false;  // its node is in pathInARow_, not in onPath_
  };

  void Enter(const UA_NodeId& node, AnswerKind kind, std::int32_t depth);
  void Leave();
  bool OnPath(const UA_NodeId& node) const;
  bool Offerable(const UA_ReferenceDescription& reference) const;
  bool Offer(Level& level, const Visitor& visit, bool* leftOut);
  bool NothingToOffer(const Level& level) const;
  std::ptrdiff_t NextLevelToOffer(std::ptrdiff_t from);

  std::deque<Level> levels_;
  // The levels' nodes. Most paths are a few levels long: the numeric ids of
  // the first levels are compared in a row, which costs less than keeping
  // and asking an index; the others are in the index.
  static constexpr std::size_t kLevelsInARow = 32;
  std::vector<std::uint64_t> pathInARow_;
  NodeIdIndex onPath_;
  std::size_t steps_ = 0;
};
