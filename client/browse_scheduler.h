// Which nodes the walk asks the server about, and when: the node the walk
// waits for first, then nodes it will need later, as far as the server's
// limits and a budget for answers held ahead of time allow. Keeps the
// answers until the walk takes them and the continuation points of answers
// that are not complete yet. Makes no stack calls.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/browse_answer.h"
#include "client/walk_cursor.h"

struct BrowseLimits {
  std::size_t nodesPerBrowse;      // at most this many nodes in one request
  std::size_t continuationPoints;  // 0: the server names no limit
  std::size_t lookAheadBudget;     // nodes asked for or held ahead of the walk
};

class BrowseScheduler {
 public:
  explicit BrowseScheduler(const BrowseLimits& limits);

  // The complete answer for `node`, which the scheduler then forgets; null
  // when it has none.
  SharedAnswer Take(const UA_NodeId& node);

  // The nodes of the next Browse request: `needed` first, then nodes refused
  // before, then the cursor's upcoming nodes within the limits and budget.
  const std::vector<const UA_NodeId*>& PlanBrowse(const UA_NodeId& needed, WalkCursor& cursor);

  // The result for the request's node `index`. Takes the references over and
  // the continuation point if it is kept.
  void Record(std::size_t index, UA_BrowseResult& result);

  // The whole request was refused as too large: its nodes are asked again in
  // smaller requests. A request of a single node fails with `status`.
  void Split(UA_StatusCode status);

  // The request failed as a whole: the node the walk waits for fails with
  // `status`, the others are forgotten and asked for again when needed.
  void Fail(UA_StatusCode status);

  // Continuation points to follow with BrowseNext, in the order of
  // `Paging()`; RecordNext takes the result for the point `index`.
  bool HasPaging() const { return !paging_.empty(); }
  std::vector<const UA_ByteString*> Paging() const;
  void RecordNext(std::size_t index, UA_BrowseResult& result);
  // The BrowseNext request failed: its nodes fail with `status`.
  void FailPaging(UA_StatusCode status);

  // Continuation points the walk will not follow, to be released; their
  // nodes are asked again or fail. TakeReleases hands them over.
  std::vector<std::unique_ptr<ScopedRecord<UA_ByteString>>> TakeReleases();
  // Gives up every point still followed; their nodes are forgotten.
  void AbandonPaging();

  std::size_t HeldEntries() const { return entries_.size(); }

 private:
  enum class State { kAsked, kPaging, kRefused, kHeld };
  struct Entry {
    NodeIdCopy node;
    State state = State::kAsked;
    std::shared_ptr<BrowseAnswer> answer = std::make_shared<BrowseAnswer>();
  };
  struct Page {
    Entry* entry;
    std::unique_ptr<ScopedRecord<UA_ByteString>> point;
  };

  Entry& Ensure(const UA_NodeId& node);
  bool WithinBudget() const;
  void Accept(Entry& entry, UA_BrowseResult& result);
  void Complete(Entry& entry, UA_StatusCode status);
  void Forget(Entry& entry);

  BrowseLimits limits_;
  std::unordered_map<const UA_NodeId*, Entry, NodeIdHash, NodeIdEqual> entries_;
  std::deque<Entry*> refused_;
  std::vector<const UA_NodeId*> request_;
  std::vector<Page> paging_;
  std::vector<Page> nextPaging_;
  std::vector<std::unique_ptr<ScopedRecord<UA_ByteString>>> releases_;
};
