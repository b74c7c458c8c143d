#include "client/browse/browse_service.h"

#include <algorithm>
#include <utility>

using Kind = JobRequest::Kind;

namespace {

HeldPoint TakePoint(UA_ByteString& point) {
  return std::make_unique<ScopedRecord<UA_ByteString>>(
      ScopedRecord<UA_ByteString>::TakeOver(point, UA_TYPES_BYTESTRING));
}

std::size_t PointsIn(const BrowseResults& results) {
  std::size_t points = 0;
  for (std::size_t index = 0; index < results.size(); ++index)
    if (results[index].continuationPoint.length > 0) ++points;
  return points;
}

// A server short of points may take back the oldest one a client holds
// (open62541 does) to answer a later Browse: the node starts afresh.
BrowseJob Afresh(BrowseJob& job) {
  BrowseJob afresh;
  afresh.node = std::move(job.node);
  afresh.attempts = job.attempts;
  afresh.restarted = true;
  return afresh;
}

}  // namespace

BrowseService::BrowseService(BrowseTransport& transport, const BrowseLimits& limits)
    : transport_(transport), schedule_(limits) {}

void BrowseService::SetLimits(const BrowseLimits& limits) { schedule_.SetLimits(limits); }

// Replies still due go nowhere: the transport drops what arrives once it
// has gone, and Handle what comes for a ticket the schedule no longer has.
BrowseService::~BrowseService() = default;

std::size_t BrowseService::Room() const { return schedule_.Room(); }

std::size_t BrowseService::Capacity() const {
  return schedule_.Limits().requestsInFlight * schedule_.Limits().nodesPerBrowse;
}

void BrowseService::Browse(const std::vector<const UA_NodeId*>& nodes, bool firstIsUrgent) {
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    BrowseJob job;
    job.node = CopyNodeId(*nodes[index]);
    schedule_.Queue(std::move(job), index == 0 && firstIsUrgent);
  }
}

UA_StatusCode BrowseService::Exchange(Wait wait) {
  SendDue();
  if (lost_ != UA_STATUSCODE_GOOD || (wait == Wait::kAWhile && !schedule_.AnyOut())) return lost_;
  std::deque<BrowseReply> replies;
  lost_ = transport_.Pump(replies, wait);
  for (BrowseReply& reply : replies) {
    if (lost_ != UA_STATUSCODE_GOOD) break;
    Handle(reply);
  }
  SendDue();
  return lost_;
}

std::vector<FinishedAnswer> BrowseService::TakeFinished() { return std::move(finished_); }

UA_StatusCode BrowseService::Finish() {
  schedule_.Close();
  while (lost_ == UA_STATUSCODE_GOOD && !schedule_.Done()) Exchange(Wait::kAWhile);
  finished_.clear();
  return lost_;
}

// In the schedule's order; one Browse of refused nodes at a time.
void BrowseService::SendDue() {
  if (lost_ != UA_STATUSCODE_GOOD) return;
  if (std::vector<HeldPoint> releases = schedule_.TakeReleases(); !releases.empty())
    Send(JobRequest{Kind::kRelease, {}}, releases);
  if (lost_ != UA_STATUSCODE_GOOD) return;
  if (auto pages = schedule_.TakeNextPages()) Send(std::move(*pages));
  if (lost_ != UA_STATUSCODE_GOOD) return;
  if (auto retry = schedule_.TakeRetry()) return Send(std::move(*retry));
  while (lost_ == UA_STATUSCODE_GOOD) {
    auto batch = schedule_.TakeBrowse();
    if (!batch) return;
    Send(std::move(*batch));
  }
}

// Every send asks the transport whether the connection holds: a send that
// finds it lost ends the walk's sending.
void BrowseService::Send(JobRequest request, const std::vector<HeldPoint>& releases) {
  const Ticket ticket = nextTicket_++;
  UA_StatusCode sent;
  if (request.kind == Kind::kBrowse || request.kind == Kind::kRetryRefused) {
    std::vector<const UA_NodeId*> nodes;
    for (const BrowseJob& job : request.jobs) nodes.push_back(job.node.get());
    sent = transport_.Browse(nodes, ticket);
  } else {
    std::vector<const UA_ByteString*> points;
    for (const BrowseJob& job : request.jobs) points.push_back(job.point->get());
    for (const HeldPoint& point : releases) points.push_back(point->get());
    sent = transport_.Next(points, request.kind == Kind::kRelease, ticket);
  }
  lost_ = transport_.LostConnection(sent);
  if (lost_ != UA_STATUSCODE_GOOD) return;
  if (sent != UA_STATUSCODE_GOOD) return NotSent(request, sent);
  schedule_.Sent(ticket, std::move(request));
}

// A Browse not sent goes again as one that failed; the nodes of a BrowseNext
// not sent keep the pages they have; points not given back are the server's
// to drop.
void BrowseService::NotSent(JobRequest& request, UA_StatusCode status) {
  if (request.kind == Kind::kNext)
    for (BrowseJob& job : request.jobs) CutShort(job, status);
  else if (request.kind != Kind::kRelease)
    Retry(request, status);
}

void BrowseService::Handle(BrowseReply& reply) {
  std::optional<JobRequest> request = schedule_.Answered(reply.ticket);
  if (!request) return;
  if (const UA_StatusCode loss = transport_.LostConnection(reply.serviceResult);
      loss != UA_STATUSCODE_GOOD) {
    lost_ = loss;
    return;
  }
  if (request->kind == Kind::kNext) return HandleNext(*request, reply);
  if (request->kind != Kind::kRelease) HandleBrowse(*request, reply);
}

void BrowseService::HandleBrowse(JobRequest& request, BrowseReply& reply) {
  if (reply.serviceResult == UA_STATUSCODE_BADTOOMANYOPERATIONS)
    return Split(request, reply.serviceResult);
  if (reply.serviceResult != UA_STATUSCODE_GOOD) return Retry(request, reply.serviceResult);
  if (reply.results.size() != request.jobs.size())
    return Retry(request, UA_STATUSCODE_BADUNEXPECTEDERROR);
  const std::size_t pointsTaken = PointsIn(reply.results);
  std::deque<BrowseJob> refused;
  for (std::size_t index = 0; index < request.jobs.size(); ++index)
    Accept(request.jobs[index], reply.results[index], refused);
  if (!refused.empty()) KeepRefused(request, refused, pointsTaken);
}

void BrowseService::HandleNext(JobRequest& request, BrowseReply& reply) {
  UA_StatusCode fault = reply.serviceResult;
  if (fault == UA_STATUSCODE_GOOD && reply.results.size() != request.jobs.size())
    fault = UA_STATUSCODE_BADUNEXPECTEDERROR;
  if (fault != UA_STATUSCODE_GOOD) {
    for (BrowseJob& job : request.jobs) CutShort(job, fault);
    return;
  }
  std::deque<BrowseJob> restarted;
  for (std::size_t index = 0; index < request.jobs.size(); ++index)
    Continue(request.jobs[index], reply.results[index], restarted);
  schedule_.AskAgain(restarted);
}

void BrowseService::Accept(BrowseJob& job, UA_BrowseResult& result, std::deque<BrowseJob>& again) {
  if (result.statusCode == UA_STATUSCODE_BADNOCONTINUATIONPOINTS)
    return Onward(job, Ask::kAgain, again);
  if (result.statusCode != UA_STATUSCODE_GOOD) return EndJob(job, result.statusCode);
  job.answer->TakeReferences(result);
  if (result.continuationPoint.length == 0) return EndJob(job, UA_STATUSCODE_GOOD);
  job.point = TakePoint(result.continuationPoint);
  Onward(job, Ask::kNextPage, again);
}

// Paging ends with the references the node has when pages stop bringing
// references not seen before (what such pages brought is dropped), or after
// the bound. A point that comes back the same is no sign by itself:
// open62541 servers keep one point per node for all its pages.
void BrowseService::Continue(BrowseJob& job, UA_BrowseResult& page, std::deque<BrowseJob>& again) {
  if (page.statusCode == UA_STATUSCODE_BADCONTINUATIONPOINTINVALID && !job.restarted)
    return Onward(job, Ask::kAfresh, again);
  if (page.statusCode != UA_STATUSCODE_GOOD) return CutShort(job, page.statusCode);
  const bool empty = page.referencesSize == 0;
  job.paging.Track(*job.answer, page);
  job.answer->TakeReferences(page);
  if (page.continuationPoint.length == 0) return EndJob(job, UA_STATUSCODE_GOOD);
  job.point = TakePoint(page.continuationPoint);
  const bool stale = job.paging.Endless() || empty;
  if (stale) job.answer->DropLast(job.paging.StaleReferences());
  if (stale || job.paging.Pages() >= schedule_.Limits().pagesPerNode) return EndPaging(job);
  Onward(job, Ask::kNextPage, again);
}

// A job that asks the server for more: its next page, or its Browse again
// (afresh, with the refused ones), unless the schedule is closed.
void BrowseService::Onward(BrowseJob& job, Ask ask, std::deque<BrowseJob>& again) {
  if (schedule_.Closed()) return Conclude(job, ask);
  if (ask == Ask::kNextPage) return schedule_.Page(std::move(job));
  again.push_back(ask == Ask::kAfresh ? Afresh(job) : std::move(job));
}

// Once the schedule is closed, a job ends with what it has.
void BrowseService::Conclude(BrowseJob& job, Ask ask) {
  if (ask == Ask::kAgain) return EndJob(job, UA_STATUSCODE_BADNOCONTINUATIONPOINTS);
  if (ask == Ask::kAfresh) return CutShort(job, UA_STATUSCODE_BADCONTINUATIONPOINTINVALID);
  EndPaging(job);
}

// Asked again while nothing else held a point, and still refused: when the
// server named its limit, or no node got through, the refusal is its last
// word.
void BrowseService::KeepRefused(const JobRequest& request, std::deque<BrowseJob>& refused,
                                std::size_t pointsTaken) {
  if (request.kind == Kind::kRetryRefused) {
    const bool final =
        schedule_.Limits().continuationPoints != 0 || refused.size() == request.jobs.size();
    if (final) {
      for (BrowseJob& job : refused) LeaveOut(job, UA_STATUSCODE_BADNOCONTINUATIONPOINTS);
      return;
    }
    schedule_.LearnPoints(pointsTaken);
  }
  schedule_.AskAgain(refused);
}

// A request the server finds too large goes again in halves; a single node
// it refuses so is left out.
void BrowseService::Split(JobRequest& request, UA_StatusCode status) {
  if (request.jobs.size() <= 1) {
    for (BrowseJob& job : request.jobs) LeaveOut(job, status);
    return;
  }
  schedule_.Halve(request.jobs.size());
  schedule_.PutBack(request);
}

// The nodes of a request that failed as a whole go once more, together;
// a second failure leaves them out.
void BrowseService::Retry(JobRequest& request, UA_StatusCode status) {
  for (auto job = request.jobs.rbegin(); job != request.jobs.rend(); ++job)
    if (++job->attempts >= 2) LeaveOut(*job, status);
  const auto leftOut = [](const BrowseJob& job) { return job.attempts >= 2; };
  request.jobs.erase(std::remove_if(request.jobs.begin(), request.jobs.end(), leftOut),
                     request.jobs.end());
  schedule_.PutBack(request);
}

void BrowseService::Release(BrowseJob& job) {
  if (job.point) schedule_.GiveBack(std::move(job.point));
}

void BrowseService::EndPaging(BrowseJob& job) {
  Release(job);
  EndJob(job, UA_STATUSCODE_GOOD);
}

void BrowseService::LeaveOut(BrowseJob& job, UA_StatusCode status) {
  faults_.Count(status);
  EndJob(job, status);
}

// The references of the pages received are real: the node keeps them, as
// when paging is given up (without the last pages if they brought nothing
// new). Its point goes back unless the server says it holds it no longer.
void BrowseService::CutShort(BrowseJob& job, UA_StatusCode status) {
  job.answer->DropLast(job.paging.StaleReferences());
  if (status != UA_STATUSCODE_BADCONTINUATIONPOINTINVALID) Release(job);
  faults_.Count(status);
  EndJob(job, UA_STATUSCODE_GOOD);
}

// A failed node keeps no references: the walk writes nothing for it.
void BrowseService::EndJob(BrowseJob& job, UA_StatusCode status) {
  if (status != UA_STATUSCODE_GOOD) {
    job.answer = std::make_shared<BrowseAnswer>();
    job.answer->status = status;
  }
  finished_.push_back({std::move(job.node), std::move(job.answer)});
}
