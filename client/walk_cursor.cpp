/*
 * Produces a depth-first walk one reference at a time, using a stack of levels, one per entered
 * node, instead of recursion. The caller supplies an answer whenever Needed returns a node, then
 * calls NextLine until it returns null, which means either that the top level lacks its answer or
 * that the stack is empty. A separate pass looks ahead from the top level downwards for nodes to
 * ask for early. Both share each level's settled index, the start of what a pass still looks at.
 */
#include "client/walk_cursor.h"

#include <utility>

WalkCursor::WalkCursor(const UA_NodeId& start, std::int32_t depth) { Enter(start, depth); }

const UA_NodeId* WalkCursor::Needed() const {
  if (levels_.empty() || levels_.back().answer) return nullptr;
  return levels_.back().node.get();
}

// Needs at least one level on the stack, which a non-null Needed guarantees.
void WalkCursor::Provide(SharedAnswer answer) { levels_.back().answer = std::move(answer); }

const UA_ReferenceDescription* WalkCursor::NextLine(std::int32_t* depth) {
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (!level.answer) return nullptr;
    // A failed answer ends its level just as an exhausted one does, and the level below resumes at
    // its own next index.
    if (level.answer->status != UA_STATUSCODE_GOOD ||
        level.next >= level.answer->references.size()) {
      Leave();
      continue;
    }
    const UA_ReferenceDescription& reference = level.answer->references[level.next++];
    // A pass may have settled references further ahead, so the index is only ever raised.
    if (level.settled < level.next) level.settled = level.next;
    *depth = level.depth;
    const UA_NodeId& target = reference.nodeId.nodeId;
    if (IsEntered(reference) && onPath_.count(&target) == 0) Enter(target, level.depth + 1);
    return &reference;
  }
  return nullptr;
}

void WalkCursor::RestartUpcoming() {
  pass_ = Pass();
  if (!levels_.empty()) StartLevel(static_cast<std::ptrdiff_t>(levels_.size()) - 1);
}

const UA_NodeId* WalkCursor::NextUpcoming() {
  // The previous node was not settled, so from here on the level's settled index stays put and the
  // next pass meets that node again.
  if (pass_.offered) pass_.allSettled = false;
  pass_.offered = false;
  while (pass_.level >= 0) {
    Level& level = levels_[static_cast<std::size_t>(pass_.level)];
    if (level.answer && level.answer->status == UA_STATUSCODE_GOOD) {
      const auto& references = level.answer->references;
      while (pass_.position < references.size()) {
        ++steps_;
        const UA_ReferenceDescription& reference = references[pass_.position++];
        if (Offerable(reference)) {
          pass_.offered = true;
          return &reference.nodeId.nodeId;
        }
        if (pass_.allSettled) level.settled = pass_.position;
      }
    }
    StartLevel(NextLevelToOffer(pass_.level));
  }
  return nullptr;
}

void WalkCursor::SettleUpcoming() {
  if (pass_.offered && pass_.allSettled)
    levels_[static_cast<std::size_t>(pass_.level)].settled = pass_.position;
  pass_.offered = false;
}

void WalkCursor::StartLevel(std::ptrdiff_t level) {
  ++steps_;
  pass_.level = level;
  pass_.allSettled = true;
  pass_.offered = false;
  if (level >= 0) pass_.position = levels_[static_cast<std::size_t>(level)].settled;
}

void WalkCursor::Enter(const UA_NodeId& node, std::int32_t depth) {
  // The first level gets -1 as its link, which ends every downward search.
  levels_.emplace_back(node, depth, static_cast<std::ptrdiff_t>(levels_.size()) - 1);
  onPath_.insert(levels_.back().node.get());
}

void WalkCursor::Leave() {
  // The set holds a pointer into the level, so it must go before the level does.
  onPath_.erase(levels_.back().node.get());
  levels_.pop_back();
}

// A target on the path now is on it when the walk gets there too, or is
// entered only after the level that holds it is left; either way asking for
// it now would be early.
bool WalkCursor::Offerable(const UA_ReferenceDescription& reference) const {
  return IsEntered(reference) && onPath_.count(&reference.nodeId.nodeId) == 0;
}

bool WalkCursor::AllSettled(const Level& level) const {
  return level.answer && (level.answer->status != UA_STATUSCODE_GOOD ||
                          level.settled >= level.answer->references.size());
}

// Follows the levels' links down past levels with nothing left to offer and
// shortens the links on the way, so that a deep path is not walked again on
// every pass.
std::ptrdiff_t WalkCursor::NextLevelToOffer(std::ptrdiff_t from) {
  std::ptrdiff_t found = levels_[static_cast<std::size_t>(from)].below;
  while (found >= 0 && AllSettled(levels_[static_cast<std::size_t>(found)])) {
    ++steps_;
    found = levels_[static_cast<std::size_t>(found)].below;
  }
  // With links 3 to 2 to 1 to 0 and levels 2 and 1 settled, a search from 3 finds 0 and links 3, 2
  // and 1 straight to it.
  for (std::ptrdiff_t index = from; index >= 0 && index != found;) {
    Level& level = levels_[static_cast<std::size_t>(index)];
    const std::ptrdiff_t next = level.below;
    level.below = found;
    index = next;
  }
  return found;
}
