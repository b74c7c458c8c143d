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

bool IsBrowse(Kind kind) { return kind == Kind::kBrowse || kind == Kind::kRetryRefused; }

constexpr JobId kEnded = ~JobId{0};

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

void BrowseService::Browse(const std::vector<NodeToBrowse>& nodes, bool firstIsUrgent) {
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    const JobId id = schedule_.New(*nodes[index].node);
    schedule_.Job(id).tag = nodes[index].tag;
    schedule_.Queue(id, index == 0 && firstIsUrgent);
  }
}

UA_StatusCode BrowseService::Exchange(Wait wait) {
  SendDue();
  if (lost_ != UA_STATUSCODE_GOOD || (wait == Wait::kAWhile && !schedule_.AnyOut())) return lost_;
  lost_ = transport_.Pump(replies_, wait);
  for (BrowseReply& reply : replies_) {
    if (lost_ != UA_STATUSCODE_GOOD) break;
    Handle(reply);
  }
  replies_.clear();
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
  if (IsBrowse(request.kind)) {
    nodes_.clear();
    for (const JobId id : request.jobs) nodes_.push_back(schedule_.Job(id).node.get());
    sent = transport_.Browse(nodes_, ticket);
  } else {
    points_.clear();
    for (const JobId id : request.jobs) points_.push_back(schedule_.Job(id).point->get());
    for (const HeldPoint& point : releases) points_.push_back(point->get());
    sent = transport_.Next(points_, request.kind == Kind::kRelease, ticket);
  }
  lost_ = transport_.LostConnection(sent);
  if (lost_ != UA_STATUSCODE_GOOD) return;
  if (sent == UA_STATUSCODE_GOOD) return schedule_.Sent(ticket, std::move(request));
  if (request.kind != Kind::kRelease) Act(request, {NotSentVerdictOf(request.kind), sent});
}

void BrowseService::Handle(BrowseReply& reply) {
  std::optional<JobRequest> request = schedule_.Answered(reply.ticket);
  if (!request) return;
  if (const UA_StatusCode loss = transport_.LostConnection(reply.serviceResult);
      loss != UA_STATUSCODE_GOOD) {
    lost_ = loss;
    return;
  }
  if (request->kind == Kind::kRelease) return;
  const RequestMeaning meaning =
      RequestVerdictOf(*request, reply.serviceResult, reply.results.size());
  if (meaning.verdict == RequestVerdict::kResults) return TakeResults(*request, reply.results);
  Act(*request, meaning);
}

// What a request's verdict other than kResults asks.
void BrowseService::Act(JobRequest& request, const RequestMeaning& meaning) {
  switch (meaning.verdict) {
    case RequestVerdict::kResults:
      return;
    case RequestVerdict::kSplit:
      schedule_.Halve(request.jobs.size());
      return schedule_.PutBack(request);
    case RequestVerdict::kRetry:
      return Retry(request, meaning.status);
    case RequestVerdict::kLeaveOut:
      for (const JobId id : request.jobs) End(id, {Ending::kLeaveOut, meaning.status});
      return;
    case RequestVerdict::kCutShort:
      for (const JobId id : request.jobs) End(id, {Ending::kCutShort, meaning.status});
      return;
  }
}

// Each node's result, in the request's order; the nodes it asks again go
// back together.
void BrowseService::TakeResults(JobRequest& request, BrowseResults& results) {
  const std::size_t pointsTaken = PointsIn(results);
  again_.clear();
  for (std::size_t index = 0; index < request.jobs.size(); ++index) {
    const JobId id = request.jobs[index];
    UA_BrowseResult& result = results[index];
    switch (ResultVerdictOf(request.kind, result, schedule_.Job(id).restarted)) {
      case ResultVerdict::kAccept:
        if (request.kind == Kind::kNext)
          Continue(id, result);
        else
          Accept(id, result);
        break;
      case ResultVerdict::kAskAgain:
        Onward(id, Ask::kAgain);
        break;
      case ResultVerdict::kAfresh:
        Onward(id, Ask::kAfresh);
        break;
      case ResultVerdict::kFail:
        End(id, {Ending::kFail, result.statusCode});
        break;
      case ResultVerdict::kCutShort:
        End(id, {Ending::kCutShort, result.statusCode});
        break;
    }
  }
  if (request.kind == Kind::kNext)
    schedule_.AskAgain(again_);
  else if (!again_.empty())
    KeepRefused(request, pointsTaken);
}

void BrowseService::Accept(JobId id, UA_BrowseResult& result) {
  BrowseJob& job = schedule_.Job(id);
  job.answer->TakeReferences(result);
  if (result.continuationPoint.length == 0) return End(id, {Ending::kComplete, UA_STATUSCODE_GOOD});
  job.point = TakePoint(result.continuationPoint);
  Onward(id, Ask::kNextPage);
}

void BrowseService::Continue(JobId id, UA_BrowseResult& page) {
  BrowseJob& job = schedule_.Job(id);
  const PagingRecord::Step step =
      job.paging.Follow(*job.answer, page, schedule_.Limits().pagesPerNode);
  if (step == PagingRecord::Step::kComplete)
    return End(id, {Ending::kComplete, UA_STATUSCODE_GOOD});
  job.point = TakePoint(page.continuationPoint);
  if (step == PagingRecord::Step::kGiveUp) return End(id, {Ending::kGiveUp, UA_STATUSCODE_GOOD});
  Onward(id, Ask::kNextPage);
}

// A job that asks the server for more: its next page, or its Browse again
// (afresh, with what it had dropped), unless the schedule is closed.
void BrowseService::Onward(JobId id, Ask ask) {
  if (schedule_.Closed()) return End(id, WhenClosed(ask));
  if (ask == Ask::kNextPage) return schedule_.Page(id);
  if (ask == Ask::kAfresh) {
    BrowseJob& job = schedule_.Job(id);
    job.answer = NewBrowseAnswer();
    job.point.reset();
    job.paging = PagingRecord();
    job.restarted = true;
  }
  again_.push_back(id);
}

void BrowseService::KeepRefused(const JobRequest& request, std::size_t pointsTaken) {
  if (RefusalIsFinal(request, again_.size(), schedule_.Limits())) {
    for (const JobId id : again_)
      End(id, {Ending::kLeaveOut, UA_STATUSCODE_BADNOCONTINUATIONPOINTS});
    return;
  }
  if (request.kind == Kind::kRetryRefused) schedule_.LearnPoints(pointsTaken);
  schedule_.AskAgain(again_);
}

void BrowseService::Retry(JobRequest& request, UA_StatusCode status) {
  for (auto id = request.jobs.rbegin(); id != request.jobs.rend(); ++id) {
    if (!RetryLeavesOut(++schedule_.Job(*id).attempts)) continue;
    End(*id, {Ending::kLeaveOut, status});
    *id = kEnded;
  }
  request.jobs.erase(std::remove(request.jobs.begin(), request.jobs.end(), kEnded),
                     request.jobs.end());
  schedule_.PutBack(request);
}

// Its answer to the finished, its point back to the server when the server
// still holds it for the node, and its slot to the schedule.
void BrowseService::End(JobId id, JobEnd end) {
  BrowseJob& job = schedule_.Job(id);
  if (CountsAsFault(end.ending)) faults_.Count(end.status);
  bool giveBack = false;
  switch (end.ending) {
    case Ending::kComplete:
      break;
    case Ending::kGiveUp:
      giveBack = true;
      break;
    case Ending::kCutShort:
      // The references of the pages received are real: the node keeps them,
      // as when paging is given up (without the last pages if they brought
      // nothing new). Its point goes back unless the server says it holds
      // it no longer.
      job.answer->DropLast(job.paging.StaleReferences());
      giveBack = end.status != UA_STATUSCODE_BADCONTINUATIONPOINTINVALID;
      break;
    case Ending::kFail:
    case Ending::kLeaveOut:
      // A failed node keeps no references: the walk writes nothing for it.
      job.answer = NewBrowseAnswer();
      job.answer->status = end.status;
      break;
  }
  if (giveBack && job.point) schedule_.GiveBack(std::move(job.point));
  finished_.push_back({std::move(job.node), job.tag, std::move(job.answer)});
  schedule_.End(id);
}
