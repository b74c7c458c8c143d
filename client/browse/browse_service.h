// The walk's requests to the server and their replies: browses the nodes it
// is given, several requests in flight, and follows their continuation
// points until every answer is complete. Whatever the server does, each node
// comes back once, with a complete answer, the pages it got before paging
// failed, or a failure.
//
// Three parts, calls going one way: the service sends and acts; the
// BrowseSchedule (browse_schedule.h, which shows a job's life and owns every
// container that holds one) says what may go now; the verdicts
// (browse_verdict.h) say what a reply means: for the request as a whole
// (split, retry, leave out, cut short), for each node's result (accept,
// ask again, afresh, fail, cut short), how a job ends, and whether that
// counts as a fault (WalkFaults, walk_faults.h). A node's paging, and paging
// that brings nothing new, is its PagingRecord's (paging.h).
//
// The jobs wait in the schedule until Exchange sends them; Exchange hands
// the replies to Handle, which ends each job among the finished
// (TakeFinished) or hands it back to the schedule. Finish closes the
// schedule and exchanges until it is done: a reply that comes while the
// schedule is closed ends its jobs rather than page or wait for points
// (Onward, WhenClosed). A send or a reply that finds the connection lost
// sets lost_: nothing more is sent.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "client/browse/browse_answer.h"
#include "client/browse/browse_schedule.h"
#include "client/browse/browse_verdict.h"
#include "client/browse/walk_faults.h"
#include "client/session/browse_transport.h"
#include "stack/node_id_key.h"

// A node to browse, and the caller's tag for it, which comes back with its
// answer.
struct NodeToBrowse {
  const UA_NodeId* node;
  std::uint32_t tag;
};

struct FinishedAnswer {
  NodeIdCopy node;
  std::uint32_t tag;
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
  void Browse(const std::vector<NodeToBrowse>& nodes, bool firstIsUrgent);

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
  void SendDue();
  void Send(JobRequest request, const std::vector<HeldPoint>& releases = {});
  void Handle(BrowseReply& reply);
  void Act(JobRequest& request, const RequestMeaning& meaning);
  void TakeResults(JobRequest& request, BrowseResults& results);
  void Accept(JobId id, UA_BrowseResult& result);
  void Continue(JobId id, UA_BrowseResult& page);
  void Onward(JobId id, Ask ask);
  void KeepRefused(const JobRequest& request, std::size_t pointsTaken);
  void Retry(JobRequest& request, UA_StatusCode status);
  void End(JobId id, JobEnd end);

  BrowseTransport& transport_;
  BrowseSchedule schedule_;
  Ticket nextTicket_ = 1;
  std::vector<FinishedAnswer> finished_;
  WalkFaults faults_;
  UA_StatusCode lost_ = UA_STATUSCODE_GOOD;
  // Reused from request to request and reply to reply.
  std::vector<const UA_NodeId*> nodes_;
  std::vector<const UA_ByteString*> points_;
  std::deque<BrowseReply> replies_;
  std::vector<JobId> again_;  // jobs a reply asks again (AskAgain)
};
