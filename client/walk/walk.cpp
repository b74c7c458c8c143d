#include "client/walk/walk.h"

#include <algorithm>
#include <utility>

Walk::Walk(BrowseTransport& transport, const BrowseLimits& limits, const AnswerBudget& budget,
           const UA_NodeId& start, std::int32_t depth)
    : cursor_(start, depth),
      answers_(budget),
      policy_(budget, answers_),
      service_(transport, limits) {}

// One round: the lines and answers ready, within the round's share; then,
// with work left over, the replies already in, or else a plan and a wait for
// replies. Lines are written as soon as their answers are in; the walk waits
// for the server only when no line is ready.
UA_StatusCode Walk::Run(const LineWriter& write, const LaterLimits& laterLimits) {
  laterLimits_ = laterLimits;
  for (;;) {
    const bool more = Advance(write);
    const UA_NodeId* needed = cursor_.Needed();
    if (!more && !needed) break;
    TakeLaterLimits();
    UA_StatusCode lost = UA_STATUSCODE_GOOD;
    if (more) {
      lost = service_.Exchange(BrowseService::Wait::kNo);
    } else {
      if (WorthPlanning(*needed)) {
        PlanRequests(*needed);
        replan_ = false;
        roomAfterPlan_ = service_.Room();
      }
      lost = service_.Exchange(BrowseService::Wait::kAWhile);
    }
    if (lost != UA_STATUSCODE_GOOD) return lost;
    StoreFinished();
  }
  return service_.Finish();
}

// Writes the lines that are ready and hands the cursor the answers held for
// it, one round's share at most (kWorkPerRound). True when lines or answers are left over.
bool Walk::Advance(const LineWriter& write) {
  std::int32_t depth = 0;
  for (std::size_t work = 0; work < kWorkPerRound; work += kWorkPerItem) {
    if (const UA_ReferenceDescription* reference = cursor_.NextLine(&depth)) {
      write(depth, *reference);
      work += reference->displayName.text.length;
      continue;
    }
    const UA_NodeId* needed = cursor_.Needed();
    if (!needed) return false;
    SharedAnswer answer = answers_.Use(*needed);
    if (!answer) return false;
    cursor_.Provide(std::move(answer));
    replan_ = true;
  }
  return true;
}

// Events that bring no answer (a part of a long response) change nothing
// to plan. A plan looks through what lies ahead, so that planning for every
// reply while many requests are out would cost work in proportion to the
// requests out, for each reply: while the node waited for is asked, a plan
// waits until half the requests may go and the budget has room; after a
// plan that met every node ahead, until an answer names nodes to enter.
bool Walk::WorthPlanning(const UA_NodeId& needed) const {
  if (!replan_ && service_.Room() == roomAfterPlan_) return false;
  if (!policy_.Asked(needed)) return true;
  if (metAll_ && !newTargets_) return false;
  return 2 * service_.Room() >= service_.Capacity() && policy_.BudgetLeft();
}

// The node the walk waits for first, then the nodes it will need later,
// nearest first, as far as the service takes them now.
void Walk::PlanRequests(const UA_NodeId& needed) {
  ask_.clear();
  policy_.BeginPlan();
  policy_.Demand(needed, cursor_.NeededKind(), ask_);
  const bool urgent = !ask_.empty();
  const std::size_t room = service_.Room() + ask_.size();
  bool metAll = false;
  if (ask_.size() < room) {
    // The walk waits for the node just asked: the nodes it needs next go
    // with it even when the budget is spent.
    const PrefetchPolicy::Allowance allowance{room, urgent ? room : 0};
    metAll = cursor_.ForEachUpcoming([&](const UA_ReferenceDescription& reference) {
      return policy_.Consider(reference, allowance, ask_);
    });
  }
  metAll_ = metAll && !policy_.WaitedForAKind();
  newTargets_ = false;
  if (!ask_.empty()) service_.Browse(ask_, urgent);
}

void Walk::TakeLaterLimits() {
  BrowseLimits limits{};
  if (laterLimits_ && laterLimits_(&limits)) {
    service_.SetLimits(limits);
    laterLimits_ = nullptr;
    replan_ = true;
    metAll_ = false;
  }
}

void Walk::StoreFinished() {
  for (FinishedAnswer& finished : service_.TakeFinished()) {
    if (metAll_ && !newTargets_)
      newTargets_ = std::any_of(finished.answer->begin(), finished.answer->end(), WalkEnters);
    answers_.Store(finished.tag, *finished.node, std::move(finished.answer));
    replan_ = true;
  }
}
