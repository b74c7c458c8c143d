// The walk of the address space, in rounds: the cursor decides the order of
// the lines, the prefetch policy which nodes to ask for ahead of time, the
// answer store holds the answers until the cursor takes them, the browse
// service makes the requests. Calls go one way, from here down; answers come
// back as values. A round is one pass of Run: the lines ready, then one
// exchange with the server (BrowseService::Exchange), which pumps the
// client's events once.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "client/browse/browse_service.h"
#include "client/session/browse_transport.h"
#include "client/walk/answer_store.h"
#include "client/walk/prefetch_policy.h"
#include "client/walk/walk_cursor.h"

class Walk {
 public:
  using LineWriter = std::function<void(std::int32_t depth, const UA_ReferenceDescription&)>;

  Walk(BrowseTransport& transport, const BrowseLimits& limits, const AnswerBudget& budget,
       const UA_NodeId& start, std::int32_t depth);

  // The server's limits when they come in after the walk has started: gives
  // them and returns true once they are known.
  using LaterLimits = std::function<bool(BrowseLimits* limits)>;

  // Hands every line to `write`, in the walk's order. Returns Good, or the
  // status with which the connection was lost; nothing is sent after that.
  UA_StatusCode Run(const LineWriter& write, const LaterLimits& laterLimits = nullptr);

  const WalkFaults& Faults() const { return service_.Faults(); }

  // The walk's own work in a round, between two pumps of the client's
  // events, in bytes of the lines' names: the channel's messages (a renewed
  // security token among them) are read only in a pump. A line counts its name and at
  // least kWorkPerItem, as does an answer handed to the cursor; the item
  // that reaches the share is the round's last.
  static constexpr std::size_t kWorkPerRound = 64 * 1024;
  static constexpr std::size_t kWorkPerItem = 64;

  // What the walk holds and the work it has done, for its tests.
  const WalkCursor& Cursor() const { return cursor_; }
  const AnswerStore& Answers() const { return answers_; }
  const PrefetchPolicy& Policy() const { return policy_; }

 private:
  bool Advance(const LineWriter& write);
  bool WorthPlanning(const UA_NodeId& needed) const;
  void PlanRequests(const UA_NodeId& needed);
  void TakeLaterLimits();
  void StoreFinished();

  WalkCursor cursor_;
  AnswerStore answers_;
  PrefetchPolicy policy_;
  BrowseService service_;
  PrefetchPolicy::Asks ask_;
  LaterLimits laterLimits_;
  bool replan_ = true;  // answers or limits came in since the last plan
  std::size_t roomAfterPlan_ = 0;
  // The last plan met every node the walk will enter later and left none
  // waiting: until an answer names nodes to enter, a plan finds nothing new.
  bool metAll_ = false;
  bool newTargets_ = false;  // an answer naming nodes to enter came in since
};
