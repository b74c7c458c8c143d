// The walk's requests to the server: browses the nodes it is given, several
// requests in flight, and follows their continuation points until every
// answer is complete. Keeps within the server's limits on nodes per request
// and on continuation points, splits requests the server finds too large,
// asks refused nodes, and nodes whose points the server took back, again
// once points are free, and gives up paging that does not end or fails.
// Whatever the server does, each node comes back once, with a complete
// answer, the pages it got before paging failed, or a failure; nodes left
// out, for a request that failed as a whole or for continuation points the
// server kept refusing, and answers cut short, are counted (WalkFaults).
//
// A node's job, by the container that holds it:
//
//   container   the job                     moves on when
//   queue_      waits to be sent            Pump sends it in a Browse: inFlight_
//   refused_    was refused a point, or     nothing holds a point: Pump asks it
//               its point was taken back    again (kRetryRefused): inFlight_
//   inFlight_   is in a request out, under  its reply comes (Handle): finished_,
//               the request's ticket        paging_ or refused_; a Browse failed
//                                           as a whole goes back to the front of
//                                           queue_ or refused_ (Retry, Split)
//   paging_     holds a continuation point  Pump sends the point in a BrowseNext
//                                           (kNext): inFlight_
//   finished_   is complete or left out     the walk takes it (TakeFinished)
//
// A job that ends holding a point leaves it in releases_, which Pump gives
// back before it sends anything else (kRelease). Finish sets finishing_:
// queue_ and refused_ are dropped, paging_ gives its points back, and
// replies still due end their jobs rather than page or wait for points.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/browse_answer.h"
#include "client/browse_transport.h"
#include "stack/node_id_key.h"
#include "stack/records.h"

struct BrowseLimits {
  std::size_t nodesPerBrowse;      // at most this many nodes in one request
  std::size_t continuationPoints;  // 0: the server names no limit
  std::size_t requestsInFlight;    // Browse requests out at once
  std::size_t pagesPerNode;        // BrowseNext pages followed for one node at most
};

struct FinishedAnswer {
  NodeIdCopy node;
  std::shared_ptr<BrowseAnswer> answer;
};

// Nodes left out because of a fault of a whole request, a results array of
// the wrong length, or a refusal that does not end, and nodes whose paging a
// failed BrowseNext cut short (they keep the pages received).
struct WalkFaults {
  std::size_t nodesLeftOut = 0;
  UA_StatusCode firstStatus = UA_STATUSCODE_GOOD;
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

  // Browses the nodes; each comes back once through TakeFinished. With
  // `firstIsUrgent` the first goes ahead of every node queued.
  void Browse(const std::vector<const UA_NodeId*>& nodes, bool firstIsUrgent);

  // Sends what is due and handles the replies that arrive, waiting a while
  // when none has. Returns Good, or how the connection was lost; nothing more
  // is sent then.
  UA_StatusCode Await();

  // As Await, without waiting: handles only the replies already in.
  UA_StatusCode Serve();

  std::vector<FinishedAnswer> TakeFinished();

  // Waits for the requests still out and gives back every point still held;
  // nodes not answered yet are dropped. Returns as Await does.
  UA_StatusCode Finish();

  const WalkFaults& Faults() const { return faults_; }

 private:
  struct Job {
    NodeIdCopy node{UA_TYPES_NODEID};
    std::shared_ptr<BrowseAnswer> answer = std::make_shared<BrowseAnswer>();
    std::unique_ptr<ScopedRecord<UA_ByteString>> point;
    std::size_t pages = 0;
    std::size_t attempts = 0;
    // References of a paged answer, from its first page on; most answers
    // have one page.
    std::unique_ptr<std::unordered_set<std::uint64_t>> seen;
    std::size_t stalePages = 0;       // pages in a row with nothing new
    std::size_t staleReferences = 0;  // what those pages brought
    bool restarted = false;           // its point was taken back once
  };
  enum class Kind { kBrowse, kRetryRefused, kNext, kRelease };
  struct Request {
    Kind kind;
    std::vector<Job> jobs;
  };

  void Pump();
  void HandleReplies(std::deque<BrowseReply>& replies);
  void SendBrowse(Kind kind, std::deque<Job>& from, std::size_t count);
  void SendNext();
  void SendReleases();
  void Handle(BrowseReply& reply);
  void HandleBrowse(Request& request, BrowseReply& reply);
  void HandleNext(Request& request, BrowseReply& reply);
  void Accept(Job& job, UA_BrowseResult& result, std::deque<Job>& refused);
  void Continue(Job& job, UA_BrowseResult& page);
  void Restart(Job& job);
  bool NothingHoldsPoints() const;
  void Split(Request& request, UA_StatusCode status);
  void Retry(Request& request, UA_StatusCode status);
  void Release(Job& job);
  void LeaveOut(Job& job, UA_StatusCode status);
  void CutShort(Job& job, UA_StatusCode status);
  void CountFault(UA_StatusCode status);
  void Complete(Job& job, UA_StatusCode status);
  std::size_t RetryBatch() const;

  BrowseTransport& transport_;
  BrowseLimits limits_;
  std::size_t learnedPoints_ = 0;  // points the server granted at most, when it names none
  // Set when refused nodes are asked again, until nothing holds a point: no
  // other Browse goes meanwhile, so that their pages are not taken back.
  bool guarding_ = false;
  std::deque<Job> queue_;
  std::deque<Job> refused_;
  std::vector<Job> paging_;
  std::vector<std::unique_ptr<ScopedRecord<UA_ByteString>>> releases_;
  std::unordered_map<Ticket, Request> inFlight_;
  std::size_t browsesOut_ = 0;
  bool nextOut_ = false;
  bool finishing_ = false;
  Ticket nextTicket_ = 1;
  std::vector<FinishedAnswer> finished_;
  WalkFaults faults_;
  UA_StatusCode lost_ = UA_STATUSCODE_GOOD;
};
