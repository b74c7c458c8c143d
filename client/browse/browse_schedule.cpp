#include "client/browse/browse_schedule.h"

#include <algorithm>
#include <utility>

using Kind = JobRequest::Kind;

BrowseSchedule::BrowseSchedule(const BrowseLimits& limits) { SetLimits(limits); }

void BrowseSchedule::SetLimits(const BrowseLimits& limits) {
  limits_ = limits;
  limits_.nodesPerBrowse = std::max<std::size_t>(limits_.nodesPerBrowse, 1);
  limits_.requestsInFlight = std::max<std::size_t>(limits_.requestsInFlight, 1);
}

std::size_t BrowseSchedule::Room() const {
  if (!refused_.empty() || guarding_ || browsesOut_ >= limits_.requestsInFlight) return 0;
  const std::size_t room = (limits_.requestsInFlight - browsesOut_) * limits_.nodesPerBrowse;
  return room > queue_.size() ? room - queue_.size() : 0;
}

void BrowseSchedule::Queue(BrowseJob job, bool urgent) {
  if (urgent)
    queue_.push_front(std::move(job));
  else
    queue_.push_back(std::move(job));
}

void BrowseSchedule::AskAgain(std::deque<BrowseJob>& jobs) {
  for (BrowseJob& job : jobs) refused_.push_back(std::move(job));
}

void BrowseSchedule::Page(BrowseJob job) { paging_.push_back(std::move(job)); }

void BrowseSchedule::GiveBack(HeldPoint point) { releases_.push_back(std::move(point)); }

void BrowseSchedule::PutBack(JobRequest& request) {
  std::deque<BrowseJob>& to = request.kind == Kind::kRetryRefused ? refused_ : queue_;
  for (auto job = request.jobs.rbegin(); job != request.jobs.rend(); ++job)
    to.push_front(std::move(*job));
}

void BrowseSchedule::Halve(std::size_t tooMany) {
  limits_.nodesPerBrowse = std::max<std::size_t>(tooMany / 2, 1);
}

void BrowseSchedule::LearnPoints(std::size_t granted) {
  learnedPoints_ = std::max<std::size_t>(granted, 1);
}

void BrowseSchedule::Close() {
  closed_ = true;
  queue_.clear();
  refused_.clear();
  for (BrowseJob& job : paging_)
    if (job.point) releases_.push_back(std::move(job.point));
  paging_.clear();
}

std::vector<HeldPoint> BrowseSchedule::TakeReleases() { return std::exchange(releases_, {}); }

std::optional<JobRequest> BrowseSchedule::TakeNextPages() {
  if (nextOut_ || paging_.empty()) return std::nullopt;
  return JobRequest{Kind::kNext, std::exchange(paging_, {})};
}

// A server short of points may take back the oldest one held to answer a
// later Browse: refused nodes go alone, and new nodes wait until the nodes
// asked again have all their pages.
std::optional<JobRequest> BrowseSchedule::TakeRetry() {
  if (guarding_ && NothingHoldsPoints()) guarding_ = false;
  if (refused_.empty() || !NothingHoldsPoints()) return std::nullopt;
  guarding_ = true;
  return Batch(Kind::kRetryRefused, refused_, RetryBatch());
}

std::optional<JobRequest> BrowseSchedule::TakeBrowse() {
  if (!refused_.empty() || guarding_ || browsesOut_ >= limits_.requestsInFlight || queue_.empty())
    return std::nullopt;
  return Batch(Kind::kBrowse, queue_, limits_.nodesPerBrowse);
}

void BrowseSchedule::Sent(Ticket ticket, JobRequest request) {
  if (request.kind == Kind::kNext) nextOut_ = true;
  if (request.kind == Kind::kBrowse || request.kind == Kind::kRetryRefused) ++browsesOut_;
  inFlight_.emplace(ticket, std::move(request));
}

std::optional<JobRequest> BrowseSchedule::Answered(Ticket ticket) {
  const auto found = inFlight_.find(ticket);
  if (found == inFlight_.end()) return std::nullopt;
  JobRequest request = std::move(found->second);
  inFlight_.erase(found);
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
  if (limits_.continuationPoints != 0)
    return std::min(limits_.continuationPoints, limits_.nodesPerBrowse);
  if (learnedPoints_ != 0) return std::min(learnedPoints_, limits_.nodesPerBrowse);
  return limits_.nodesPerBrowse;
}

JobRequest BrowseSchedule::Batch(Kind kind, std::deque<BrowseJob>& from, std::size_t count) {
  JobRequest request{kind, {}};
  while (!from.empty() && request.jobs.size() < count) {
    request.jobs.push_back(std::move(from.front()));
    from.pop_front();
  }
  return request;
}
