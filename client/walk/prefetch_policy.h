// Which nodes the walk asks the server about ahead of time. The walk hands
// it the nodes it will need, nearest first (WalkCursor::ForEachUpcoming);
// the policy looks further ahead through every answer the store has, in the
// same order, and asks while what the store holds ahead of the walk is
// within the budget, in references and in bytes. A node's answer counts as
// the largest its kind has had (AnswerKind) until it is in; the first node
// of a kind goes alone, the others of its kind once its size is known, so
// that nodes alike in kind are not asked together before one of them has
// told how large they are. Makes no stack calls.
//
// Life of a plan: BeginPlan; Demand for the node the walk waits for; then
// Consider for each node offered, nearest first, until one answers kStop.
// Within Consider an answer is opened (a frame), looked through and closed,
// or abandoned at kStop; no frame outlives the call.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "client/walk/answer_store.h"
#include "client/walk/reference_scan.h"

class PrefetchPolicy {
 public:
  // `answers` outlives the policy.
  PrefetchPolicy(const AnswerBudget& budget, AnswerStore& answers);

  using Asks = std::vector<NodeToBrowse>;

  // A plan begins: the store's answers may have changed since the last one.
  // Within a plan an answer is looked through once, however many answers
  // name it.
  void BeginPlan() {
    ++plan_;
    waitedForAKind_ = false;
  }

  // Whether this plan left a node to wait for the first answer of its kind:
  // that answer lets it go.
  bool WaitedForAKind() const { return waitedForAKind_; }

  // The node the walk waits for: asked now, whatever the budget, unless it
  // is asked already. Adds it to `ask`.
  void Demand(const UA_NodeId& node, AnswerKind kind, Asks& ask);

  // How many nodes one look ahead may add: at most `room`, and beyond the
  // budget up to `beyondBudget` (while the walk waits, so that it does not
  // wait again for each node once the budget is spent), of kinds whose
  // largest answer, `beyondBudget` times, stays within the budget in bytes.
  struct Allowance {
    std::size_t room;
    std::size_t beyondBudget;
  };

  // Whether `node` is asked or held, not to be asked again now.
  bool Asked(const UA_NodeId& node) const;

  // Whether a look ahead may ask a node within the budget now; when not, only
  // the node the walk waits for, and those that go with it, may go.
  bool BudgetLeft() const { return WithinBudget(0); }

  // A node the walk will need, named by `reference`, nearest first: asks for
  // it, or for nodes below it that the store's answers name, as far as
  // `room` allows; kStop once the budget or the room is used up.
  Ahead Consider(const UA_ReferenceDescription& reference, const Allowance& room, Asks& ask);

  // Nodes and references looked at so far, the look-ahead's own work.
  std::size_t Steps() const { return steps_; }

 private:
  // An answer being looked through, depth-first.
  struct Frame {
    StoredAnswer* stored;
    ReferenceScan scan;
  };

  std::optional<Ahead> Meet(const UA_ReferenceDescription& reference, const Allowance& room,
                            Asks& ask);
  Ahead LookThrough(const Allowance& room, Asks& ask);
  bool LookBelow(const UA_ReferenceDescription& reference, const Allowance& room, Asks& ask);
  void Open(StoredAnswer& node);
  Ahead Close();
  Ahead Abandon();
  // What a node not asked yet may do now.
  enum class Turn { kAsk, kWaitForItsKind, kStop };
  Turn TurnOf(AnswerKind kind, const Allowance& room, const Asks& ask) const;
  bool WithinBudget(std::size_t largest) const;

  std::size_t referencesAhead_;
  std::size_t bytesAhead_;
  AnswerStore& answers_;
  std::vector<Frame> frames_;
  std::size_t plan_ = 1;
  bool waitedForAKind_ = false;
  std::size_t steps_ = 0;
};
