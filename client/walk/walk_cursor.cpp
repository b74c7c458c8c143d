#include "client/walk/walk_cursor.h"

#include <algorithm>
#include <utility>

WalkCursor::WalkCursor(const UA_NodeId& start, std::int32_t depth) {
  Enter(start, kStartKind, depth);
}

const UA_NodeId* WalkCursor::Needed() const {
  if (levels_.empty() || levels_.back().answer) return nullptr;
  return levels_.back().node.get();
}

AnswerKind WalkCursor::NeededKind() const { return levels_.back().kind; }

void WalkCursor::Provide(SharedAnswer answer) { levels_.back().answer = std::move(answer); }

const UA_ReferenceDescription* WalkCursor::NextLine(std::int32_t* depth) {
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (!level.answer) return nullptr;
    if (level.answer->status != UA_STATUSCODE_GOOD || level.next >= level.answer->size()) {
      Leave();
      continue;
    }
    const UA_ReferenceDescription& reference = (*level.answer)[level.next++];
    if (level.settled < level.next) level.settled = level.next;
    *depth = level.depth;
    const UA_NodeId& target = reference.nodeId.nodeId;
    if (WalkEnters(reference) && !OnPath(target)) Enter(target, KindOf(reference), level.depth + 1);
    return &reference;
  }
  return nullptr;
}

bool WalkCursor::ForEachUpcoming(const Visitor& visit) {
  bool leftOut = false;
  for (auto index = static_cast<std::ptrdiff_t>(levels_.size()) - 1; index >= 0;
       index = NextLevelToOffer(index)) {
    ++steps_;
    if (!Offer(levels_[static_cast<std::size_t>(index)], visit, &leftOut)) return false;
  }
  return !leftOut;
}

namespace {

std::uint64_t NumericKey(const UA_NodeId& node) {
  return (std::uint64_t{node.namespaceIndex} << 32) | node.identifier.numeric;
}

}  // namespace

void WalkCursor::Enter(const UA_NodeId& node, AnswerKind kind, std::int32_t depth) {
  levels_.emplace_back(node, kind, depth, static_cast<std::ptrdiff_t>(levels_.size()) - 1);
  Level& level = levels_.back();
  level.inARow = node.identifierType == UA_NODEIDTYPE_NUMERIC && pathInARow_.size() < kLevelsInARow;
  if (level.inARow)
    pathInARow_.push_back(NumericKey(node));
  else
    onPath_.Insert(level.node.get(), 0);
}

bool WalkCursor::OnPath(const UA_NodeId& node) const {
  if (node.identifierType == UA_NODEIDTYPE_NUMERIC &&
      std::find(pathInARow_.begin(), pathInARow_.end(), NumericKey(node)) != pathInARow_.end())
    return true;
  return onPath_.Find(node) != NodeIdIndex::kNone;
}

void WalkCursor::Leave() {
  if (levels_.back().inARow)
    pathInARow_.pop_back();
  else
    onPath_.Erase(*levels_.back().node);
  levels_.pop_back();
}

// A target on the path now is on it when the walk gets there too, or is
// entered only after the level that holds it is left; either way asking for
// it now would be early.
bool WalkCursor::Offerable(const UA_ReferenceDescription& reference) const {
  return WalkEnters(reference) && !OnPath(reference.nodeId.nodeId);
}

// False when the visitor stops the offers.
bool WalkCursor::Offer(Level& level, const Visitor& visit, bool* leftOut) {
  if (!level.answer) return true;
  ReferenceScan scan(*level.answer, level.settled);
  bool goOn = true;
  while (const UA_ReferenceDescription* reference = scan.Next()) {
    ++steps_;
    Ahead found = Ahead::kSettled;
    if (Offerable(*reference))
      found = visit(*reference);
    else if (WalkEnters(*reference))
      *leftOut = true;
    if (found == Ahead::kStop) {
      goOn = false;
      break;
    }
    scan.Record(found);
  }
  level.settled = scan.Settled();
  return goOn;
}

bool WalkCursor::NothingToOffer(const Level& level) const {
  return level.answer && AllSettled(*level.answer, level.settled);
}

// Follows the levels' links down past levels with nothing left to offer and
// shortens the links on the way, so that a deep path is not walked again by
// every look ahead.
std::ptrdiff_t WalkCursor::NextLevelToOffer(std::ptrdiff_t from) {
  std::ptrdiff_t found = levels_[static_cast<std::size_t>(from)].below;
  while (found >= 0 && NothingToOffer(levels_[static_cast<std::size_t>(found)])) {
    ++steps_;
    found = levels_[static_cast<std::size_t>(found)].below;
  }
  for (std::ptrdiff_t index = from; index >= 0 && index != found;) {
    Level& level = levels_[static_cast<std::size_t>(index)];
    const std::ptrdiff_t next = level.below;
    level.below = found;
    index = next;
  }
  return found;
}
