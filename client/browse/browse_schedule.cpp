/*
 * Moves job ids between containers and batches them into requests, while the jobs stay in their
 * slots. The Take calls only remove ids; Sent counts the request as out, and Answered undoes that
 * by ticket. Between the two the jobs are in no container, so the caller must pass them to Sent,
 * put them back or end them.
 */
#include "client/browse/browse_schedule.h"

#include <algorithm>

using Kind = JobRequest::Kind;

BrowseSchedule::BrowseSchedule(const BrowseLimits& limits) { SetLimits(limits); }

void BrowseSchedule::SetLimits(const BrowseLimits& limits) {
  limits_ = limits;
  limits_.nodesPerBrowse = std::max<std::size_t>(limits_.nodesPerBrowse, 1);
  limits_.requestsInFlight = std::max<std::size_t>(limits_.requestsInFlight, 1);
}

std::size_t BrowseSchedule::Room() const {
  if (!refused_.empty() || guarding_ || browsesOut_ >= limits_.requestsInFlight) return 0;
  // With 50 requests allowed, 48 out and 100 nodes each, 200 nodes fit; 150 already queued leave
  // room for 50.
  const std::size_t room = (limits_.requestsInFlight - browsesOut_) * limits_.nodesPerBrowse;
  return room > queue_.size() ? room - queue_.size() : 0;
}

JobId BrowseSchedule::New(const UA_NodeId& node) {
  JobId id;
  if (free_.empty()) {
    id = static_cast<JobId>(jobs_.size());
    jobs_.emplace_back();
  } else {
    id = free_.back();
    free_.pop_back();
  }
  // Growing jobs_ may move the slots, so a reference from Job must not be kept across a call of
  // New.
  BrowseJob& job = jobs_[id];
  job.node.Assign(node);
  job.answer = NewBrowseAnswer();
  return id;
}

void BrowseSchedule::Queue(JobId id, bool urgent) {
  if (urgent)
    queue_.push_front(id);
  else
    queue_.push_back(id);
}

// Its node and answer may have gone with it to the finished.
void BrowseSchedule::End(JobId id) {
  BrowseJob& job = jobs_[id];
  job.answer.reset();
  job.point.reset();
  // New does not reset these, so without this a reused slot would carry another node's paging and
  // attempts.
  job.paging = PagingRecord();
  job.attempts = 0;
  job.restarted = false;
  free_.push_back(id);
}

void BrowseSchedule::AskAgain(const std::vector<JobId>& jobs) {
  refused_.insert(refused_.end(), jobs.begin(), jobs.end());
}

void BrowseSchedule::Page(JobId id) { paging_.push_back(id); }

void BrowseSchedule::GiveBack(HeldPoint point) { releases_.push_back(std::move(point)); }

void BrowseSchedule::PutBack(const JobRequest& request) {
  std::deque<JobId>& to = request.kind == Kind::kRetryRefused ? refused_ : queue_;
  to.insert(to.begin(), request.jobs.begin(), request.jobs.end());
}

void BrowseSchedule::Halve(std::size_t tooMany) {
  // Halves the failed request, not the current limit: two requests of 100 that both fail leave 50,
  // not 25.
  limits_.nodesPerBrowse = std::max<std::size_t>(tooMany / 2, 1);
}

void BrowseSchedule::LearnPoints(std::size_t granted) {
  // 0 stands for nothing learned yet, so a grant of 0 is kept as 1.
  learnedPoints_ = std::max<std::size_t>(granted, 1);
}

void BrowseSchedule::Close() {
  closed_ = true;
  for (const JobId id : queue_) End(id);
  for (const JobId id : refused_) End(id);
  queue_.clear();
  refused_.clear();
  for (const JobId id : paging_) {
    // The point must leave the job before End, which would destroy it without giving it back.
    if (jobs_[id].point) releases_.push_back(std::move(jobs_[id].point));
    End(id);
  }
  paging_.clear();
}

std::vector<HeldPoint> BrowseSchedule::TakeReleases() { return std::exchange(releases_, {}); }

std::optional<JobRequest> BrowseSchedule::TakeNextPages() {
  // One BrowseNext is out at a time; jobs that come to paging_ meanwhile share the next.
  if (nextOut_ || paging_.empty()) return std::nullopt;
  return JobRequest{Kind::kNext, std::exchange(paging_, {})};
}

// A server short of points may take back the oldest one held to answer a
// later Browse: refused nodes go alone, and new nodes wait until the nodes
// asked again have all their pages.
std::optional<JobRequest> BrowseSchedule::TakeRetry() {
  // Comes before the check for refused nodes, so that the guard opens for TakeBrowse even when
  // none are left.
  if (guarding_ && NothingHoldsPoints()) guarding_ = false;
  if (refused_.empty() || !NothingHoldsPoints()) return std::nullopt;
  guarding_ = true;
  return Batch(Kind::kRetryRefused, refused_, RetryBatch());
}

std::optional<JobRequest> BrowseSchedule::TakeBrowse() {
  // Refused nodes stop new ones even before the guard is set, so that the requests out drain and
  // TakeRetry can go.
  if (!refused_.empty() || guarding_ || browsesOut_ >= limits_.requestsInFlight || queue_.empty())
    return std::nullopt;
  return Batch(Kind::kBrowse, queue_, limits_.nodesPerBrowse);
}

void BrowseSchedule::Sent(Ticket ticket, JobRequest request) {
  if (request.kind == Kind::kNext) nextOut_ = true;
  if (request.kind == Kind::kBrowse || request.kind == Kind::kRetryRefused) ++browsesOut_;
  inFlight_.emplace_back(ticket, std::move(request));
}

std::optional<JobRequest> BrowseSchedule::Answered(Ticket ticket) {
  const auto found = std::find_if(inFlight_.begin(), inFlight_.end(),
                                  [ticket](const auto& out) { return out.first == ticket; });
  if (found == inFlight_.end()) return std::nullopt;
  JobRequest request = std::move(found->second);
  // The last entry fills the gap, as order means nothing to a search by ticket; the check avoids a
  // move onto itself.
  if (found != inFlight_.end() - 1) *found = std::move(inFlight_.back());
  inFlight_.pop_back();
  if (request.kind == Kind::kNext) nextOut_ = false;
  if (request.kind == Kind::kBrowse || request.kind == Kind::kRetryRefused) --browsesOut_;
  return request;
}

bool BrowseSchedule::NothingHoldsPoints() const {
  return browsesOut_ == 0 && paging_.empty() && !nextOut_;
}

// Refused nodes go again in requests no larger than the points the server
// grants, so that they are not refused again and again.
std::size_t BrowseSchedule::RetryBatch() const {
  // A limit the server names outranks a learned one: 20 named, 5 learned and 100 nodes per request
  // give 20.
  if (limits_.continuationPoints != 0)
    return std::min(limits_.continuationPoints, limits_.nodesPerBrowse);
  if (learnedPoints_ != 0) return std::min(learnedPoints_, limits_.nodesPerBrowse);
  return limits_.nodesPerBrowse;
}

JobRequest BrowseSchedule::Batch(Kind kind, std::deque<JobId>& from, std::size_t count) {
  // Clamped so that the iterator stays within the deque: 30 ids with a count of 100 give a batch
  // of 30.
  const auto end = from.begin() + static_cast<std::ptrdiff_t>(std::min(count, from.size()));
  JobRequest request{kind, std::vector<JobId>(from.begin(), end)};
  from.erase(from.begin(), end);
  return request;
}
