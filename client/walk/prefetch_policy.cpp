#include "client/walk/prefetch_policy.h"

PrefetchPolicy::PrefetchPolicy(const AnswerBudget& budget, AnswerStore& answers)
    : referencesAhead_(budget.referencesAhead), bytesAhead_(budget.bytesAhead), answers_(answers) {}

bool PrefetchPolicy::Asked(const UA_NodeId& node) const { return answers_.Find(node); }

void PrefetchPolicy::Demand(const UA_NodeId& node, AnswerKind kind, Asks& ask) {
  if (!Asked(node)) ask.push_back(answers_.Add(node, kind));
}

Ahead PrefetchPolicy::Consider(const UA_ReferenceDescription& reference, const Allowance& room,
                               Asks& ask) {
  ++steps_;
  if (const std::optional<Ahead> found = Meet(reference, room, ask)) return *found;
  return LookThrough(room, ask);
}

// What lies below `node`, or nothing yet when its answer is to be looked
// through: then it is opened on a frame of its own. An answer that a look
// is inside already is on the path of this look, and settled for it. An
// answer found pending earlier in the plan has had everything below it
// asked that the room allowed: looking again would ask nothing more, and
// in a graph where many answers name the same nodes it would cost work
// that grows with the number of paths, not of nodes.
std::optional<Ahead> PrefetchPolicy::Meet(const UA_ReferenceDescription& reference,
                                          const Allowance& room, Asks& ask) {
  const UA_NodeId& node = reference.nodeId.nodeId;
  StoredAnswer* stored = answers_.Find(node);
  if (!stored) {
    const AnswerKind kind = KindOf(reference);
    const Turn turn = TurnOf(kind, room, ask);
    if (turn == Turn::kStop) return Ahead::kStop;
    if (turn == Turn::kWaitForItsKind) {
      waitedForAKind_ = true;
      return Ahead::kPending;
    }
    ask.push_back(answers_.Add(node, kind));
    return Ahead::kPending;
  }
  if (!stored->answer) return Ahead::kPending;
  if (stored->beingLooked || AllSettled(*stored->answer, stored->settled)) return Ahead::kSettled;
  if (stored->planFoundPending == plan_) return Ahead::kPending;
  Open(*stored);
  return std::nullopt;
}

// Depth-first through the answers opened, in the walk's order, until the
// first one opened is closed. A child asked and not answered yet keeps its
// parent from being settled, so that a later look comes back for the
// children its answer will name.
Ahead PrefetchPolicy::LookThrough(const Allowance& room, Asks& ask) {
  for (;;) {
    ++steps_;
    if (const UA_ReferenceDescription* reference = frames_.back().scan.Next()) {
      if (!LookBelow(*reference, room, ask)) return Abandon();
      continue;
    }
    const Ahead found = Close();
    if (frames_.empty()) return found;
  }
}

// False when the room is used up.
bool PrefetchPolicy::LookBelow(const UA_ReferenceDescription& reference, const Allowance& room,
                               Asks& ask) {
  const std::optional<Ahead> found =
      WalkEnters(reference) ? Meet(reference, room, ask) : Ahead::kSettled;
  if (found == Ahead::kStop) return false;
  if (found) frames_.back().scan.Record(*found);
  return true;
}

void PrefetchPolicy::Open(StoredAnswer& node) {
  node.beingLooked = true;
  frames_.push_back({&node, ReferenceScan(*node.answer, node.settled)});
}

// Closes the innermost answer and tells its parent what lies below it.
Ahead PrefetchPolicy::Close() {
  const Ahead found = frames_.back().scan.Found();
  frames_.back().stored->settled = frames_.back().scan.Settled();
  frames_.back().stored->beingLooked = false;
  if (found == Ahead::kPending) frames_.back().stored->planFoundPending = plan_;
  frames_.pop_back();
  if (!frames_.empty()) frames_.back().scan.Record(found);
  return found;
}

// Leaves every open answer as it stands; the marks already moved stay.
Ahead PrefetchPolicy::Abandon() {
  for (const Frame& frame : frames_) {
    frame.stored->settled = frame.scan.Settled();
    frame.stored->beingLooked = false;
  }
  frames_.clear();
  return Ahead::kStop;
}

// A node of a kind whose first answer is not in yet waits for it, while the
// nodes after it may still go.
PrefetchPolicy::Turn PrefetchPolicy::TurnOf(AnswerKind kind, const Allowance& room,
                                            const Asks& ask) const {
  if (ask.size() >= room.room) return Turn::kStop;
  if (bytesAhead_ == AnswerBudget::kNoByteLimit) {
    const bool go = answers_.HeldAhead() < referencesAhead_ || ask.size() < room.beyondBudget;
    return go ? Turn::kAsk : Turn::kStop;
  }
  const std::optional<std::size_t> largest = answers_.LargestOfKind(kind);
  if (!largest) {
    if (!WithinBudget(0)) return Turn::kStop;
    return answers_.Probing(kind) ? Turn::kWaitForItsKind : Turn::kAsk;
  }
  if (WithinBudget(*largest)) return Turn::kAsk;
  const bool beyond = ask.size() < room.beyondBudget && *largest <= bytesAhead_ / room.beyondBudget;
  return beyond ? Turn::kAsk : Turn::kStop;
}

bool PrefetchPolicy::WithinBudget(std::size_t largest) const {
  const std::size_t bytes = answers_.BytesAhead();
  return answers_.HeldAhead() < referencesAhead_ && bytes < bytesAhead_ &&
         largest <= bytesAhead_ - bytes;
}
