#include "client/browse_service.h"

#include <algorithm>
#include <utility>

namespace {

std::unique_ptr<ScopedRecord<UA_ByteString>> TakePoint(UA_ByteString& point) {
  return std::make_unique<ScopedRecord<UA_ByteString>>(
      ScopedRecord<UA_ByteString>::TakeOver(point, UA_TYPES_BYTESTRING));
}

std::uint64_t ReferenceKey(const UA_ReferenceDescription& reference) {
  return static_cast<std::uint64_t>(UA_NodeId_hash(&reference.referenceTypeId)) << 32 ^
         UA_NodeId_hash(&reference.nodeId.nodeId);
}

// Pages in a row with nothing new after which paging is taken as endless.
constexpr std::size_t kStalePages = 16;

}  // namespace

BrowseService::BrowseService(BrowseTransport& transport, const BrowseLimits& limits)
    : transport_(transport) {
  SetLimits(limits);
}

void BrowseService::SetLimits(const BrowseLimits& limits) {
  limits_ = limits;
  limits_.nodesPerBrowse = std::max<std::size_t>(limits_.nodesPerBrowse, 1);
  limits_.requestsInFlight = std::max<std::size_t>(limits_.requestsInFlight, 1);
}

// Replies still due go nowhere: the transport drops what arrives for a
// ticket nobody waits for.
BrowseService::~BrowseService() = default;

std::size_t BrowseService::Room() const {
  if (!refused_.empty() || guarding_ || browsesOut_ >= limits_.requestsInFlight) return 0;
  const std::size_t room = (limits_.requestsInFlight - browsesOut_) * limits_.nodesPerBrowse;
  return room > queue_.size() ? room - queue_.size() : 0;
}

void BrowseService::Browse(const std::vector<const UA_NodeId*>& nodes, bool firstIsUrgent) {
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    Job job;
    job.node = CopyNodeId(*nodes[index]);
    if (index == 0 && firstIsUrgent)
      queue_.push_front(std::move(job));
    else
      queue_.push_back(std::move(job));
  }
}

UA_StatusCode BrowseService::Await() {
  Pump();
  if (lost_ != UA_STATUSCODE_GOOD || inFlight_.empty()) return lost_;
  std::deque<BrowseReply> replies;
  lost_ = transport_.Await(replies);
  HandleReplies(replies);
  Pump();
  return lost_;
}

UA_StatusCode BrowseService::Serve() {
  Pump();
  if (lost_ != UA_STATUSCODE_GOOD) return lost_;
  std::deque<BrowseReply> replies;
  lost_ = transport_.Poll(replies);
  HandleReplies(replies);
  Pump();
  return lost_;
}

void BrowseService::HandleReplies(std::deque<BrowseReply>& replies) {
  while (lost_ == UA_STATUSCODE_GOOD && !replies.empty()) {
    BrowseReply reply = std::move(replies.front());
    replies.pop_front();
    Handle(reply);
  }
}

std::vector<FinishedAnswer> BrowseService::TakeFinished() { return std::move(finished_); }

UA_StatusCode BrowseService::Finish() {
  finishing_ = true;
  queue_.clear();
  refused_.clear();
  while (lost_ == UA_STATUSCODE_GOOD &&
         (!inFlight_.empty() || !paging_.empty() || !releases_.empty())) {
    for (Job& job : paging_) Release(job);
    paging_.clear();
    Await();
  }
  finished_.clear();
  return lost_;
}

// Points go back first, then pages are followed, then refused nodes are
// asked again once nothing else holds or may take a point, then new nodes
// once the nodes asked again have all their pages: a server short of points
// may take back the oldest one held to answer a later Browse.
void BrowseService::Pump() {
  if (lost_ != UA_STATUSCODE_GOOD) return;
  SendReleases();
  if (!nextOut_ && !paging_.empty()) SendNext();
  if (guarding_ && NothingHoldsPoints()) guarding_ = false;
  if (!refused_.empty()) {
    if (!NothingHoldsPoints()) return;
    SendBrowse(Kind::kRetryRefused, refused_, RetryBatch());
    guarding_ = true;
    return;
  }
  if (guarding_) return;
  while (lost_ == UA_STATUSCODE_GOOD && browsesOut_ < limits_.requestsInFlight && !queue_.empty())
    SendBrowse(Kind::kBrowse, queue_, limits_.nodesPerBrowse);
}

bool BrowseService::NothingHoldsPoints() const {
  return browsesOut_ == 0 && paging_.empty() && !nextOut_;
}

// Refused nodes go again in requests no larger than the points the server
// grants, so that they are not refused again and again.
std::size_t BrowseService::RetryBatch() const {
  if (limits_.continuationPoints != 0)
    return std::min(limits_.continuationPoints, limits_.nodesPerBrowse);
  if (learnedPoints_ != 0) return std::min(learnedPoints_, limits_.nodesPerBrowse);
  return limits_.nodesPerBrowse;
}

void BrowseService::SendBrowse(Kind kind, std::deque<Job>& from, std::size_t count) {
  Request request{kind, {}};
  std::vector<const UA_NodeId*> nodes;
  while (!from.empty() && request.jobs.size() < count) {
    request.jobs.push_back(std::move(from.front()));
    from.pop_front();
  }
  for (const Job& job : request.jobs) nodes.push_back(job.node.get());
  const Ticket ticket = nextTicket_++;
  const UA_StatusCode sent = transport_.Browse(nodes, ticket);
  if (const UA_StatusCode loss = transport_.Loss(sent); loss != UA_STATUSCODE_GOOD) {
    lost_ = loss;
    return;
  }
  if (sent != UA_STATUSCODE_GOOD) return Retry(request, sent);
  ++browsesOut_;
  inFlight_.emplace(ticket, std::move(request));
}

void BrowseService::SendNext() {
  Request request{Kind::kNext, std::move(paging_)};
  paging_.clear();
  std::vector<const UA_ByteString*> points;
  for (const Job& job : request.jobs) points.push_back(job.point->get());
  const Ticket ticket = nextTicket_++;
  const UA_StatusCode sent = transport_.Next(points, false, ticket);
  if (sent != UA_STATUSCODE_GOOD) {
    lost_ = transport_.Loss(sent);
    if (lost_ == UA_STATUSCODE_GOOD)
      for (Job& job : request.jobs) CutShort(job, sent);
    return;
  }
  nextOut_ = true;
  inFlight_.emplace(ticket, std::move(request));
}

void BrowseService::SendReleases() {
  if (releases_.empty()) return;
  std::vector<const UA_ByteString*> points;
  for (const auto& point : releases_) points.push_back(point->get());
  const Ticket ticket = nextTicket_++;
  const UA_StatusCode sent = transport_.Next(points, true, ticket);
  releases_.clear();
  if (sent != UA_STATUSCODE_GOOD) {
    lost_ = transport_.Loss(sent);
    return;
  }
  inFlight_.emplace(ticket, Request{Kind::kRelease, {}});
}

void BrowseService::Handle(BrowseReply& reply) {
  const auto found = inFlight_.find(reply.ticket);
  if (found == inFlight_.end()) return;
  Request request = std::move(found->second);
  inFlight_.erase(found);
  if (request.kind == Kind::kNext) nextOut_ = false;
  if (request.kind == Kind::kBrowse || request.kind == Kind::kRetryRefused) --browsesOut_;
  if (const UA_StatusCode loss = transport_.Loss(reply.serviceResult); loss != UA_STATUSCODE_GOOD) {
    lost_ = loss;
    return;
  }
  if (request.kind == Kind::kNext) return HandleNext(request, reply);
  if (request.kind != Kind::kRelease) HandleBrowse(request, reply);
}

void BrowseService::HandleBrowse(Request& request, BrowseReply& reply) {
  if (reply.serviceResult == UA_STATUSCODE_BADTOOMANYOPERATIONS)
    return Split(request, reply.serviceResult);
  if (reply.serviceResult != UA_STATUSCODE_GOOD) return Retry(request, reply.serviceResult);
  if (reply.results.size() != request.jobs.size())
    return Retry(request, UA_STATUSCODE_BADUNEXPECTEDERROR);
  std::deque<Job> refused;
  std::size_t pointsTaken = 0;
  for (std::size_t index = 0; index < request.jobs.size(); ++index) {
    if (reply.results[index].continuationPoint.length > 0) ++pointsTaken;
    Accept(request.jobs[index], reply.results[index], refused);
  }
  if (refused.empty()) return;
  // Asked again while nothing else held a point, and still refused: when
  // the server named its limit, or no node got through, the refusal is its
  // last word.
  if (request.kind == Kind::kRetryRefused) {
    const bool final = limits_.continuationPoints != 0 || refused.size() == request.jobs.size();
    if (final) {
      for (Job& job : refused) LeaveOut(job, UA_STATUSCODE_BADNOCONTINUATIONPOINTS);
      return;
    }
    learnedPoints_ = std::max<std::size_t>(pointsTaken, 1);
  }
  for (Job& job : refused) refused_.push_back(std::move(job));
}

void BrowseService::HandleNext(Request& request, BrowseReply& reply) {
  UA_StatusCode fault = reply.serviceResult;
  if (fault == UA_STATUSCODE_GOOD && reply.results.size() != request.jobs.size())
    fault = UA_STATUSCODE_BADUNEXPECTEDERROR;
  if (fault != UA_STATUSCODE_GOOD) {
    for (Job& job : request.jobs) CutShort(job, fault);
    return;
  }
  for (std::size_t index = 0; index < request.jobs.size(); ++index)
    Continue(request.jobs[index], reply.results[index]);
}

void BrowseService::Accept(Job& job, UA_BrowseResult& result, std::deque<Job>& refused) {
  if (result.statusCode == UA_STATUSCODE_BADNOCONTINUATIONPOINTS && !finishing_) {
    refused.push_back(std::move(job));
    return;
  }
  if (result.statusCode != UA_STATUSCODE_GOOD) return Complete(job, result.statusCode);
  job.answer->TakeReferences(result);
  if (result.continuationPoint.length == 0) return Complete(job, UA_STATUSCODE_GOOD);
  job.point = TakePoint(result.continuationPoint);
  if (finishing_) {
    Release(job);
    return;
  }
  paging_.push_back(std::move(job));
}

// Paging ends with the references the node has when pages stop bringing
// references not seen before (what such pages brought is dropped), or after
// the bound. A point that comes back the same is no sign by itself:
// open62541 servers keep one point per node for all its pages.
void BrowseService::Continue(Job& job, UA_BrowseResult& page) {
  if (page.statusCode == UA_STATUSCODE_BADCONTINUATIONPOINTINVALID && !job.restarted && !finishing_)
    return Restart(job);
  if (page.statusCode != UA_STATUSCODE_GOOD) return CutShort(job, page.statusCode);
  if (job.pages++ == 0) {
    job.seen = std::make_unique<std::unordered_set<std::uint64_t>>();
    for (const UA_ReferenceDescription& reference : job.answer->references)
      job.seen->insert(ReferenceKey(reference));
  }
  bool anythingNew = false;
  for (std::size_t i = 0; i < page.referencesSize; ++i)
    anythingNew = job.seen->insert(ReferenceKey(page.references[i])).second || anythingNew;
  job.stalePages = anythingNew ? 0 : job.stalePages + 1;
  job.staleReferences = anythingNew ? 0 : job.staleReferences + page.referencesSize;
  job.answer->TakeReferences(page);
  if (page.continuationPoint.length == 0) return Complete(job, UA_STATUSCODE_GOOD);
  job.point = TakePoint(page.continuationPoint);
  const bool stale = job.stalePages >= kStalePages || page.referencesSize == 0;
  if (stale) job.answer->DropLast(job.staleReferences);
  if (stale || job.pages >= limits_.pagesPerNode || finishing_) {
    Release(job);
    return Complete(job, UA_STATUSCODE_GOOD);
  }
  paging_.push_back(std::move(job));
}

// A server short of points may take back the oldest one a client holds
// (open62541 does) to answer a later Browse: the node starts afresh, asked
// again with the refused ones.
void BrowseService::Restart(Job& job) {
  Job afresh;
  afresh.node = std::move(job.node);
  afresh.attempts = job.attempts;
  afresh.restarted = true;
  refused_.push_back(std::move(afresh));
}

// A request the server finds too large goes again in halves; a single node
// it refuses so is left out.
void BrowseService::Split(Request& request, UA_StatusCode status) {
  if (request.jobs.size() <= 1) {
    for (Job& job : request.jobs) LeaveOut(job, status);
    return;
  }
  limits_.nodesPerBrowse = std::max<std::size_t>(request.jobs.size() / 2, 1);
  std::deque<Job>& to = request.kind == Kind::kRetryRefused ? refused_ : queue_;
  for (auto job = request.jobs.rbegin(); job != request.jobs.rend(); ++job)
    to.push_front(std::move(*job));
}

// The nodes of a request that failed as a whole go once more, together;
// a second failure leaves them out.
void BrowseService::Retry(Request& request, UA_StatusCode status) {
  std::deque<Job>& to = request.kind == Kind::kRetryRefused ? refused_ : queue_;
  for (auto job = request.jobs.rbegin(); job != request.jobs.rend(); ++job) {
    if (++job->attempts >= 2)
      LeaveOut(*job, status);
    else
      to.push_front(std::move(*job));
  }
}

void BrowseService::Release(Job& job) {
  if (job.point) releases_.push_back(std::move(job.point));
}

void BrowseService::LeaveOut(Job& job, UA_StatusCode status) {
  CountFault(status);
  Complete(job, status);
}

// The references of the pages received are real: the node keeps them, as
// when paging is given up (without the last pages if they brought nothing
// new). Its point goes back unless the server says it holds it no longer.
void BrowseService::CutShort(Job& job, UA_StatusCode status) {
  job.answer->DropLast(job.staleReferences);
  if (status != UA_STATUSCODE_BADCONTINUATIONPOINTINVALID) Release(job);
  CountFault(status);
  Complete(job, UA_STATUSCODE_GOOD);
}

void BrowseService::CountFault(UA_StatusCode status) {
  if (faults_.nodesLeftOut++ == 0) faults_.firstStatus = status;
}

// A failed node keeps no references: the walk writes nothing for it.
void BrowseService::Complete(Job& job, UA_StatusCode status) {
  if (status != UA_STATUSCODE_GOOD) {
    job.answer = std::make_shared<BrowseAnswer>();
    job.answer->status = status;
  }
  finished_.push_back({std::move(job.node), std::move(job.answer)});
}
