/*
 * Takes each node's entry from asked through held to taken. Demand and Consider create entries and
 * add their nodes to `ask`, Store fills in the answer, and Take hands it out, then keeps or erases
 * the entry. Asked and held entries count in `heldAhead_`, taken ones in `reusedHeld_`, so each
 * change of state must move the entry's size along.
 */
#include "client/prefetch_policy.h"

#include <utility>

#include "client/walk_cursor.h"

PrefetchPolicy::PrefetchPolicy(const PrefetchBudget& budget) : budget_(budget) {}

SharedAnswer PrefetchPolicy::Take(const UA_NodeId& node) {
  Entry* entry = Find(node);
  if (!entry || entry->state == State::kAsked) return nullptr;
  // This copy keeps the answer alive for the caller: Keep or Erase below may destroy the entry.
  SharedAnswer answer = entry->answer;
  if (entry->state == State::kTaken) {
    UnlinkReused(*entry);
    AppendReused(*entry);
    return answer;
  }
  heldAhead_ -= Size(*entry);
  if (answer->references.size() <= budget_.reusableAnswer)
    Keep(*entry);
  else
    Erase(*entry);
  return answer;
}

void PrefetchPolicy::Demand(const UA_NodeId& node, std::vector<const UA_NodeId*>& ask) {
  if (!Find(node)) Ask(node, ask);
}

PrefetchPolicy::Outcome PrefetchPolicy::Consider(const UA_NodeId& node, const Room& room,
                                                 std::vector<const UA_NodeId*>& ask) {
  ++steps_;
  Entry* entry = Find(node);
  if (!entry) {
    if (!HasRoom(room, ask)) return Outcome::kFull;
    Ask(node, ask);
    return Outcome::kPending;
  }
  if (entry->state == State::kAsked) return Outcome::kPending;
  return Explore(*entry, room, ask);
}

// An answer for a node that is unknown or already answered is ignored. An asked node counts 1, so
// an answer with 40 references raises `heldAhead_` by 39.
void PrefetchPolicy::Store(const UA_NodeId& node, std::shared_ptr<BrowseAnswer> answer) {
  Entry* entry = Find(node);
  if (!entry || entry->state != State::kAsked) return;
  heldAhead_ -= Size(*entry);
  entry->answer = std::move(answer);
  entry->state = State::kHeld;
  heldAhead_ += Size(*entry);
}

PrefetchPolicy::Entry* PrefetchPolicy::Find(const UA_NodeId& node) {
  const auto found = entries_.find(node);
  return found == entries_.end() ? nullptr : &found->second;
}

void PrefetchPolicy::Ask(const UA_NodeId& node, std::vector<const UA_NodeId*>& ask) {
  Entry entry;
  entry.node = CopyNodeId(node);
  const UA_NodeId key = *entry.node;
  // The map never moves its elements when it grows, so entry pointers in `frames_` and in the
  // reuse list outlast this insertion.
  const Entry& placed = entries_.emplace(key, std::move(entry)).first->second;
  heldAhead_ += 1;
  ask.push_back(placed.node.get());
}

// Depth-first through held answers in the walk's order. A child asked and
// not answered yet keeps its parent from being settled, so that a later look
// comes back for the children its answer will name.
PrefetchPolicy::Outcome PrefetchPolicy::Explore(Entry& root, const Room& room,
                                                std::vector<const UA_NodeId*>& ask) {
  if (root.allSettled) return Outcome::kSettled;
  frames_.clear();
  // Resumes behind the settled references. If the third of five is still unanswered, `settled`
  // stays 2, and the next look starts there.
  frames_.push_back({&root, root.settled, true});
  root.exploring = true;
  while (!frames_.empty()) {
    ++steps_;
    Frame& frame = frames_.back();
    Entry& entry = *frame.entry;
    const BrowseAnswer& answer = *entry.answer;
    if (answer.status != UA_STATUSCODE_GOOD || frame.position >= answer.references.size()) {
      const bool settled = frame.allSettled;
      entry.allSettled = settled;
      entry.exploring = false;
      frames_.pop_back();
      if (frames_.empty()) return settled ? Outcome::kSettled : Outcome::kPending;
      Frame& parent = frames_.back();
      if (!settled) parent.allSettled = false;
      // `position` is already past the child just finished, so this settles the child's reference
      // too.
      if (parent.allSettled) parent.entry->settled = parent.position;
      continue;
    }
    const UA_ReferenceDescription& reference = answer.references[frame.position++];
    const bool entered = IsEntered(reference);
    Entry* child = entered ? Find(reference.nodeId.nodeId) : nullptr;
    if (entered && !child) {
      if (!HasRoom(room, ask)) {
        // Flags left set would make later looks skip these entries as if they were still on the
        // stack.
        for (Frame& open : frames_) open.entry->exploring = false;
        return Outcome::kFull;
      }
      Ask(reference.nodeId.nodeId, ask);
      frame.allSettled = false;
    } else if (child && child->state == State::kAsked) {
      frame.allSettled = false;
    } else if (child && !child->allSettled && !child->exploring) {
      // May move the frames, so `frame` must not be used after this.
      frames_.push_back({child, child->settled, true});
      child->exploring = true;
    } else if (frame.allSettled) {
      // A child still on the stack also ends up here, which stops a cycle such as A, B, A.
      entry.settled = frame.position;
    }
  }
  return Outcome::kPending;
}

bool PrefetchPolicy::HasRoom(const Room& room, const std::vector<const UA_NodeId*>& ask) const {
  // Both limits count everything in `ask`, also nodes added before this look. With the budget
  // spent and `beyondBudget` 4, asking goes on until `ask` holds four.
  return ask.size() < room.room &&
         (heldAhead_ < budget_.referencesAhead || ask.size() < room.beyondBudget);
}

// Keeps a taken answer for a node reached again; the least recently used go
// first when the references kept pass the budget.
void PrefetchPolicy::Keep(Entry& entry) {
  entry.state = State::kTaken;
  AppendReused(entry);
  // With a budget of 10 and answers of 6 and 3 kept, a new 4 makes 13; dropping the 6 leaves 7. An
  // answer larger than the whole budget ends up erased itself, so `entry` may be gone afterwards.
  reusedHeld_ += Size(entry);
  while (reusedHeld_ > budget_.reusedReferences && oldestReused_) Erase(*oldestReused_);
}

void PrefetchPolicy::Erase(Entry& entry) {
  // A held entry needs no subtraction here, as Take has already done it.
  if (entry.state == State::kTaken) {
    reusedHeld_ -= Size(entry);
    UnlinkReused(entry);
  }
  const UA_NodeId key = *entry.node;
  entries_.erase(key);
}

void PrefetchPolicy::AppendReused(Entry& entry) {
  entry.older = newestReused_;
  entry.newer = nullptr;
  (newestReused_ ? newestReused_->newer : oldestReused_) = &entry;
  newestReused_ = &entry;
}

// Only for an entry in the list: with both links null it passes for the sole one, and both ends
// are cleared.
void PrefetchPolicy::UnlinkReused(Entry& entry) {
  (entry.older ? entry.older->newer : oldestReused_) = entry.newer;
  (entry.newer ? entry.newer->older : newestReused_) = entry.older;
  entry.older = nullptr;
  entry.newer = nullptr;
}

// An answer counts its references, and at least one, so that empty answers
// and nodes asked count too.
std::size_t PrefetchPolicy::Size(const Entry& entry) {
  if (!entry.answer || entry.answer->references.empty()) return 1;
  return entry.answer->references.size();
}
