// The walk's requests to the server and what their replies mean: browses
// the nodes it is given, several requests in flight, and follows their
// continuation points until every answer is complete. Keeps within the
// server's limits on nodes per request and on continuation points, splits
// requests the server finds too large, asks refused nodes, and nodes whose
// points the server took back, again once points are free, and gives up
// paging that does not end or fails. Whatever the server does, each node
// comes back once, with a complete answer, the pages it got before paging
// failed, or a failure; nodes left out, for a request that failed as a
// whole or for continuation points the server kept refusing, and answers
// cut short, are counted (WalkFaults, walk_faults.h).
//
// The jobs wait in the BrowseSchedule (browse_schedule.h, which shows a
// job's life and owns every container that holds one) until Exchange sends
// them; Exchange hands the replies to Handle, which ends each job among the
// finished (TakeFinished) or hands it back to the schedule. Finish closes
// the schedule and exchanges until it is done: a reply that comes while the
// schedule is closed ends its jobs rather than page or wait for points
// (Onward, Conclude): what a reply means is this service's to say, closed
// or not. A send or a reply that finds the connection lost sets lost_:
// nothing more is sent.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "client/browse/browse_answer.h"
#include "client/browse/browse_schedule.h"
#include "client/browse/walk_faults.h"
#include "client/session/browse_transport.h"
#include "stack/node_id_key.h"

struct FinishedAnswer {
  NodeIdCopy node;
  std::shared_ptr<BrowseAnswer> answer;
};

class BrowseService {
 public:
  BrowseService(BrowseTransport& transport, const BrowseLimits& limits);
  BrowseService(const BrowseService&) = delete;
  BrowseService& operator=(const BrowseService&) = delete;
  ~BrowseService();

  // Limits learned while the walk runs; they apply to requests sent later.
  void SetLimits(const BrowseLimits& limits);

  // How many more nodes it takes now without queueing them.
  std::size_t Room() const;
  // How many nodes its requests out may carry at most.
  std::size_t Capacity() const;

  // Browses the nodes; each comes back once through TakeFinished. With
  // `firstIsUrgent` the first goes ahead of every node queued.
  void Browse(const std::vector<const UA_NodeId*>& nodes, bool firstIsUrgent);

  // Sends what is due, pumps the transport for the replies (with kAWhile,
  // waiting a while when none has arrived and requests are out), handles
  // them and sends what they made due. Returns Good, or how the connection
  // was lost; nothing more is sent then.
  using Wait = BrowseTransport::Wait;
  UA_StatusCode Exchange(Wait wait);

  std::vector<FinishedAnswer> TakeFinished();

  // Waits for the requests still out and gives back every point still held;
  // nodes not answered yet are dropped. Returns as Exchange does.
  UA_StatusCode Finish();

  const WalkFaults& Faults() const { return faults_; }

 private:
  // What a reply leaves a job to ask of the server.
  enum class Ask { kNextPage, kAgain, kAfresh };

  void SendDue();
  void Send(JobRequest request, const std::vector<HeldPoint>& releases = {});
  void NotSent(JobRequest& request, UA_StatusCode status);
  void Handle(BrowseReply& reply);
  void HandleBrowse(JobRequest& request, BrowseReply& reply);
  void HandleNext(JobRequest& request, BrowseReply& reply);
  void Accept(BrowseJob& job, UA_BrowseResult& result, std::deque<BrowseJob>& again);
  void Continue(BrowseJob& job, UA_BrowseResult& page, std::deque<BrowseJob>& again);
  void Onward(BrowseJob& job, Ask ask, std::deque<BrowseJob>& again);
  void Conclude(BrowseJob& job, Ask ask);
  void KeepRefused(const JobRequest& request, std::deque<BrowseJob>& refused,
                   std::size_t pointsTaken);
  void Split(JobRequest& request, UA_StatusCode status);
  void Retry(JobRequest& request, UA_StatusCode status);
  void Release(BrowseJob& job);
  void EndPaging(BrowseJob& job);
  void LeaveOut(BrowseJob& job, UA_StatusCode status);
  void CutShort(BrowseJob& job, UA_StatusCode status);
  void EndJob(BrowseJob& job, UA_StatusCode status);

  BrowseTransport& transport_;
  BrowseSchedule schedule_;
  Ticket nextTicket_ = 1;
  std::vector<FinishedAnswer> finished_;
  WalkFaults faults_;
  UA_StatusCode lost_ = UA_STATUSCODE_GOOD;
};
