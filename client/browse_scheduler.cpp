/*
 * Plans a walk's requests one at a time: PlanBrowse fills request_, and the outcome comes back by
 * index through Record, or for the whole request through Split or Fail. Answers with a
 * continuation point then go through rounds of Paging and RecordNext until Take can hand them out.
 * The refused and paging lists point at elements of entries_, which keep their address until
 * erased. Indexes refer to the latest plan or round, so it must be settled before the next begins.
 */
#include "client/browse_scheduler.h"

#include <algorithm>
#include <utility>

namespace {

std::unique_ptr<ScopedRecord<UA_ByteString>> TakePoint(UA_ByteString& point) {
  auto taken = std::make_unique<ScopedRecord<UA_ByteString>>(UA_TYPES_BYTESTRING);
  **taken = point;
  // The assignment above copies only the pointer to the bytes; resetting the source leaves them
  // with one owner.
  UA_init(&point, Descriptor(UA_TYPES_BYTESTRING));
  return taken;
}

}  // namespace

BrowseScheduler::BrowseScheduler(const BrowseLimits& limits) : limits_(limits) {
  limits_.nodesPerBrowse = std::max<std::size_t>(limits_.nodesPerBrowse, 1);
}

SharedAnswer BrowseScheduler::Take(const UA_NodeId& node) {
  const auto found = entries_.find(&node);
  if (found == entries_.end() || found->second.state != State::kHeld) return nullptr;
  SharedAnswer answer = std::move(found->second.answer);
  entries_.erase(found);
  return answer;
}

const std::vector<const UA_NodeId*>& BrowseScheduler::PlanBrowse(const UA_NodeId& needed,
                                                                 WalkCursor& cursor) {
  request_.clear();
  Entry& demand = Ensure(needed);
  // A refused entry also stands in refused_; it is taken out here so that the loop below does not
  // ask for it twice.
  if (demand.state == State::kRefused)
    refused_.erase(std::find(refused_.begin(), refused_.end(), &demand));
  demand.state = State::kAsked;
  request_.push_back(demand.node->get());
  while (!refused_.empty() && request_.size() < limits_.nodesPerBrowse) {
    Entry* again = refused_.front();
    refused_.pop_front();
    again->state = State::kAsked;
    request_.push_back(again->node->get());
  }
  cursor.OfferUpcoming([this](const UA_NodeId& node) {
    if (request_.size() >= limits_.nodesPerBrowse || !WithinBudget()) return false;
    // A node that already has an entry is passed over without using a place. With 5 nodes per
    // request, the needed node and 2 refused ones leave 2 places for upcoming nodes.
    if (entries_.count(&node) == 0) request_.push_back(Ensure(node).node->get());
    return true;
  });
  return request_;
}

void BrowseScheduler::Record(std::size_t index, UA_BrowseResult& result) {
  Entry& entry = entries_.at(request_[index]);
  // The node the walk waits for comes first and finds every point free: a
  // refusal then is final.
  if (result.statusCode == UA_STATUSCODE_BADNOCONTINUATIONPOINTS && index > 0) {
    entry.state = State::kRefused;
    refused_.push_back(&entry);
    return;
  }
  Accept(entry, result);
}

void BrowseScheduler::Split(UA_StatusCode status) {
  if (request_.size() <= 1) return Fail(status);
  limits_.nodesPerBrowse = std::max<std::size_t>(request_.size() / 2, 1);
  // Index 0 is skipped, as PlanBrowse puts the needed node first by itself. Going backwards with
  // push_front keeps the order: after 8 nodes the limit is 4, and nodes 1 to 7 head the queue.
  for (std::size_t index = request_.size() - 1; index > 0; --index) {
    Entry& entry = entries_.at(request_[index]);
    entry.state = State::kRefused;
    refused_.push_front(&entry);
  }
}

void BrowseScheduler::Fail(UA_StatusCode status) {
  Complete(entries_.at(request_.front()), status);
  for (std::size_t index = 1; index < request_.size(); ++index)
    Forget(entries_.at(request_[index]));
}

std::vector<const UA_ByteString*> BrowseScheduler::Paging() const {
  std::vector<const UA_ByteString*> points;
  for (const Page& page : paging_) points.push_back(page.point->get());
  return points;
}

void BrowseScheduler::RecordNext(std::size_t index, UA_BrowseResult& result) {
  Page& page = paging_[index];
  if (result.statusCode != UA_STATUSCODE_GOOD) {
    Complete(*page.entry, result.statusCode);
  } else {
    page.entry->answer->TakeReferences(result);
    if (result.continuationPoint.length > 0) {
      nextPaging_.push_back({page.entry, TakePoint(result.continuationPoint)});
    } else {
      Complete(*page.entry, UA_STATUSCODE_GOOD);
    }
  }
  // New points wait in nextPaging_ so that paging_ keeps its indexes during the round. The last
  // index swaps the lists, so results must be recorded in order: if 1 of 3 nodes finishes, 2 make
  // up the next round.
  if (index + 1 == paging_.size()) {
    paging_ = std::move(nextPaging_);
    nextPaging_.clear();
  }
}

void BrowseScheduler::FailPaging(UA_StatusCode status) {
  for (Page& page : paging_) {
    Complete(*page.entry, status);
    releases_.push_back(std::move(page.point));
  }
  paging_.clear();
}

std::vector<std::unique_ptr<ScopedRecord<UA_ByteString>>> BrowseScheduler::TakeReleases() {
  return std::move(releases_);
}

void BrowseScheduler::AbandonPaging() {
  for (Page& page : paging_) {
    releases_.push_back(std::move(page.point));
    Forget(*page.entry);
  }
  for (Page& page : nextPaging_) {
    releases_.push_back(std::move(page.point));
    Forget(*page.entry);
  }
  paging_.clear();
  nextPaging_.clear();
}

BrowseScheduler::Entry& BrowseScheduler::Ensure(const UA_NodeId& node) {
  const auto found = entries_.find(&node);
  if (found != entries_.end()) return found->second;
  Entry entry;
  entry.node = CopyNodeId(node);
  // The key points into the entry's own copy, not the caller's node, so it lives as long as the
  // entry.
  const UA_NodeId* key = entry.node->get();
  return entries_.emplace(key, std::move(entry)).first->second;
}

// Refused, paging and held entries count too, so answers not yet taken leave less room for
// upcoming nodes. The needed node is added without this check.
bool BrowseScheduler::WithinBudget() const { return entries_.size() < limits_.lookAheadBudget; }

void BrowseScheduler::Accept(Entry& entry, UA_BrowseResult& result) {
  if (result.statusCode != UA_STATUSCODE_GOOD) {
    Complete(entry, result.statusCode);
    return;
  }
  entry.answer->TakeReferences(result);
  if (result.continuationPoint.length == 0) {
    Complete(entry, UA_STATUSCODE_GOOD);
    return;
  }
  auto point = TakePoint(result.continuationPoint);
  // More points than the server names as its limit are given back at once.
  if (limits_.continuationPoints != 0 && paging_.size() >= limits_.continuationPoints) {
    releases_.push_back(std::move(point));
    // The node will be browsed from the start again, so the references just taken are dropped;
    // kept, they would come twice. With a limit of 2 and 2 nodes paging, a third ends here.
    entry.answer = std::make_shared<BrowseAnswer>();
    entry.state = State::kRefused;
    refused_.push_back(&entry);
    return;
  }
  entry.state = State::kPaging;
  paging_.push_back({&entry, std::move(point)});
}

// A failed node keeps no references: the walk writes nothing for it.
void BrowseScheduler::Complete(Entry& entry, UA_StatusCode status) {
  if (status != UA_STATUSCODE_GOOD) {
    entry.answer = std::make_shared<BrowseAnswer>();
    entry.answer->status = status;
  }
  entry.state = State::kHeld;
}

// Destroys the node along with the entry, so pointers to either left in request_ or the paging
// lists must not be followed afterwards.
void BrowseScheduler::Forget(Entry& entry) { entries_.erase(entries_.find(entry.node->get())); }
