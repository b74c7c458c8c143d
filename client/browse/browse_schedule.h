// Which of the walk's requests may go now. Holds the nodes' jobs, from the
// node's queueing to its end, and hands out what is due, in the order the
// browse service sends it: the points to give back; the next pages of the
// nodes that hold a point; refused nodes, asked again once nothing holds or
// may take a point; new nodes, at most nodesPerBrowse in a request and
// requestsInFlight Browse requests out. It sends nothing and reads no reply.
//
// A job lives in a slot of jobs_ from New to End, which leaves the slot to
// the next new job; the containers below hold its JobId. A job, by the
// container that holds its id:
//
//   container   the job                     moves on when
//   queue_      waits to be sent            TakeBrowse hands it out; Sent: inFlight_
//   refused_    was refused a point, or     nothing holds a point: TakeRetry hands
//               its point was taken back    it out; Sent: inFlight_
//   inFlight_   is in a request out, under  its reply comes (Answered): the service
//               the request's ticket        ends it (End), or hands it back with
//                                           Page, AskAgain or PutBack (a Browse
//                                           failed as a whole: to the front of
//                                           queue_ or refused_)
//   paging_     holds a continuation point  TakeNextPages hands it out; Sent: inFlight_
//
// A job that ends holding a point leaves it in releases_ (GiveBack), given
// back before anything else is sent (TakeReleases).
//
// The guard: open; guarded from the moment refused nodes are taken
// (TakeRetry) until nothing holds a point (checked by TakeRetry), so that
// no new node takes a point while the nodes asked again page; open again.
// Close, for the walk's end, ends the jobs of queue_ and refused_ and moves
// the points of paging_ to releases_; the schedule stays closed (Closed), so
// that the service ends the jobs whose replies are still due instead of
// handing them back, until nothing is out (Done).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "client/browse/browse_answer.h"
#include "client/browse/browse_limits.h"
#include "client/browse/paging.h"
#include "client/session/async_request.h"
#include "stack/node_id_key.h"
#include "stack/records.h"

// A continuation point the walk holds until it sends or gives it back.
using HeldPoint = std::unique_ptr<ScopedRecord<UA_ByteString>>;

// A node's job, from its first Browse to its complete answer.
struct BrowseJob {
  NodeIdCopy node;
  std::uint32_t tag = 0;  // the caller's, handed back with the answer
  std::shared_ptr<BrowseAnswer> answer;
  HeldPoint point;
  PagingRecord paging;
  std::size_t attempts = 0;
  bool restarted = false;  // its point was taken back once
};

// A job's slot in the schedule.
using JobId = std::uint32_t;

// A request, which carries jobs to the server.
struct JobRequest {
  // kRetryRefused: a Browse of refused nodes; kRelease carries no jobs.
  enum class Kind { kBrowse, kRetryRefused, kNext, kRelease };

  Kind kind;
  std::vector<JobId> jobs;
};

class BrowseSchedule {
 public:
  explicit BrowseSchedule(const BrowseLimits& limits);

  // Limits learned while the walk runs; they apply to requests taken later.
  void SetLimits(const BrowseLimits& limits);
  const BrowseLimits& Limits() const { return limits_; }

  // How many more nodes it takes now without queueing them.
  std::size_t Room() const;

  // A new job for `node`, with an empty answer, in no container yet.
  JobId New(const UA_NodeId& node);
  BrowseJob& Job(JobId id) { return jobs_[id]; }
  // The job is over: its slot, emptied, goes to the next new job.
  void End(JobId id);

  // Jobs to send: new ones (an urgent one ahead of all), refused ones, ones
  // with a point for their next page; and points to give back.
  void Queue(JobId id, bool urgent);
  void AskAgain(const std::vector<JobId>& jobs);
  void Page(JobId id);
  void GiveBack(HeldPoint point);

  // The jobs of a Browse that failed as a whole go back to the front of
  // the jobs they were taken from, in their order.
  void PutBack(const JobRequest& request);
  // After a request of `tooMany` nodes was too large, requests are at most
  // half as large.
  void Halve(std::size_t tooMany);
  // A server that names no limit on points granted `granted` to nodes asked
  // again: refused nodes go in requests no larger.
  void LearnPoints(std::size_t granted);
  void Close();
  bool Closed() const { return closed_; }

  // What is due, in this order; each empty when nothing is.
  std::vector<HeldPoint> TakeReleases();
  std::optional<JobRequest> TakeNextPages();
  std::optional<JobRequest> TakeRetry();
  std::optional<JobRequest> TakeBrowse();

  // A request taken went out under `ticket`, and its reply came back.
  void Sent(Ticket ticket, JobRequest request);
  std::optional<JobRequest> Answered(Ticket ticket);

  bool AnyOut() const { return !inFlight_.empty(); }
  // Nothing out, and no point held or to give back.
  bool Done() const { return inFlight_.empty() && paging_.empty() && releases_.empty(); }

 private:
  bool NothingHoldsPoints() const;
  std::size_t RetryBatch() const;
  static JobRequest Batch(JobRequest::Kind kind, std::deque<JobId>& from, std::size_t count);

  BrowseLimits limits_;
  std::size_t learnedPoints_ = 0;
  bool guarding_ = false;
  bool closed_ = false;
  // The slots, and those free; a slot is reused rather than a job made
  // anew, so that a node's job costs no allocation of its own.
  std::vector<BrowseJob> jobs_;
  std::vector<JobId> free_;
  std::deque<JobId> queue_;
  std::deque<JobId> refused_;
  std::vector<JobId> paging_;
  std::vector<HeldPoint> releases_;
  // A few requests out (requestsInFlight Browse and one BrowseNext): found
  // by a look through them.
  std::vector<std::pair<Ticket, JobRequest>> inFlight_;
  std::size_t browsesOut_ = 0;
  bool nextOut_ = false;
};
