// The real walk (cursor, prefetch policy, browse service) against the one
// server in memory of every walk test: it answers whole requests, pages
// answers, limits continuation points and nodes per request, names nodes by
// NodeIds of any kind, misbehaves on demand (whole requests, or the paging
// of one node), and records what it was asked and what it holds.
#pragma once

#include <gtest/gtest.h>
#include <open62541/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/walk/walk.h"

// A reference's target as the server sends it, when it is not node `id` of
// namespace 1 (another kind of NodeId, another server, a namespace URI).
using SentTarget = std::shared_ptr<ScopedRecord<UA_ExpandedNodeId>>;
SentTarget SendAs(const UA_NodeId& node);

struct Target {
  UA_NodeClass nodeClass;
  UA_UInt32 id;
  std::string name = {};  // the display name; none: the line shows `id`
  SentTarget sentAs = {};
  UA_UInt32 typeDefinition = 0;  // of namespace 0; 0: none
};

// An address space in memory: each node's forward references. The walk
// starts at node 0.
using Space = std::map<UA_UInt32, std::vector<Target>>;

constexpr UA_NodeClass kObject = UA_NODECLASS_OBJECT;
constexpr UA_NodeClass kVariable = UA_NODECLASS_VARIABLE;
constexpr UA_NodeClass kMethod = UA_NODECLASS_METHOD;
constexpr UA_NodeClass kObjectType = UA_NODECLASS_OBJECTTYPE;

// How the server in memory serves, set by name; by default it takes every
// request whole and answers in one page.
struct Serving {
  std::size_t pageSize = 0;        // references per answer; 0: all
  std::size_t pointLimit = 1000;   // continuation points held at once
  std::size_t nodesPerBrowse = 0;  // BadTooManyOperations above; 0: no limit
  // At the limit, take back the oldest point made by an earlier request, as
  // open62541 does, and refuse only when there is none.
  bool takesBack = false;
  // Every request out is answered at each pump of the events, waiting or
  // not; otherwise the oldest one, and only when the walk waits.
  bool answersAtOnce = false;

  Serving& PageSize(std::size_t value) { return pageSize = value, *this; }
  Serving& PointLimit(std::size_t value) { return pointLimit = value, *this; }
  Serving& NodesPerBrowse(std::size_t value) { return nodesPerBrowse = value, *this; }
  Serving& TakesBack() { return takesBack = true, *this; }
  Serving& AnswersAtOnce() { return answersAtOnce = true, *this; }
};

// What the walk is given, set by name; by default no bound is in the way.
struct WalkSettings {
  BrowseLimits limits = DefaultLimits();
  AnswerBudget budget = DefaultBudget();

  WalkSettings& NodesPerBrowse(std::size_t value) { return limits.nodesPerBrowse = value, *this; }
  WalkSettings& NamedPoints(std::size_t value) { return limits.continuationPoints = value, *this; }
  WalkSettings& InFlight(std::size_t value) { return limits.requestsInFlight = value, *this; }
  WalkSettings& PagesPerNode(std::size_t value) { return limits.pagesPerNode = value, *this; }
  WalkSettings& ReferencesAhead(std::size_t value) { return budget.referencesAhead = value, *this; }
  WalkSettings& ReusedReferences(std::size_t value) {
    return budget.reusedReferences = value, *this;
  }
  WalkSettings& ReusableAnswer(std::size_t value) { return budget.reusableAnswer = value, *this; }
  WalkSettings& ReusedBytes(std::size_t value) { return budget.reusedBytes = value, *this; }
  WalkSettings& BytesAhead(std::size_t value) { return budget.bytesAhead = value, *this; }

  static BrowseLimits DefaultLimits();
  static AnswerBudget DefaultBudget();
};

// What a misbehaving server does to a request: the n-th request (from 1) of
// the walk, Browse or BrowseNext (releases are always answered).
struct Misdeed {
  std::function<bool(std::size_t request, bool next)> applies;
  UA_StatusCode serviceResult = UA_STATUSCODE_GOOD;
  std::ptrdiff_t resultsOffBy = 0;
};

// How the server fails the paging of node `node`: its BrowseNext for page
// `page` (1 is the first BrowseNext) once, or with `always` that one and
// every later one, each time it is asked. A failed page leaves the point
// held, as a server that failed to read the next page would;
// BadContinuationPointInvalid says it holds it no longer.
struct PagingFault {
  enum class Kind { kResult, kServiceResult, kResultsOneShort, kSendFails };
  Kind kind;
  UA_StatusCode status;
  std::size_t page;
  bool always;
  UA_UInt32 node = 0;
};

// What the server saw, in order.
struct Sent {
  enum Kind { kBrowse, kNext, kRelease, kRejected } kind;
  std::size_t size;            // nodes or points
  std::size_t browsesOut = 0;  // Browse requests out once it is sent
};

// The server's way of ending a walk that must not go on: its transport
// reports the connection lost.
constexpr UA_StatusCode kStopped = UA_STATUSCODE_BADSHUTDOWN;

// The server, and the transport that reaches it: requests wait until the
// walk awaits replies, then the oldest is answered, so that several are out
// at once. A walk that goes on past `requestCap` requests, or that `watch`
// stops, loses its connection: a fault that would loop fails instead.
class MemoryServer : public BrowseTransport {
 public:
  MemoryServer(const Space& space, const Serving& serving);

  UA_StatusCode Browse(const std::vector<const UA_NodeId*>& nodes, Ticket ticket) override;
  UA_StatusCode Next(const std::vector<const UA_ByteString*>& points, bool release,
                     Ticket ticket) override;
  UA_StatusCode Pump(std::deque<BrowseReply>& replies, Wait wait) override;
  UA_StatusCode LostConnection(UA_StatusCode status) override;

  std::size_t HeldPoints() const { return points_.size(); }
  std::size_t BrowsesOf(UA_UInt32 node) const;
  // Node `id` of the space is named `name` here rather than by a numeric
  // NodeId <id> (of any namespace).
  void Name(UA_UInt32 id, const UA_NodeId& name);
  // The node of the space a NodeId names, or kNoNode.
  UA_UInt32 Find(const UA_NodeId& node) const;
  static constexpr UA_UInt32 kNoNode = 0xFFFFFFFF;
  // A line of the walk has reached the reference's target.
  void Reach(const UA_ReferenceDescription& reference);
  // Nodes asked for and not yet reached by a line of the walk, and the
  // references of their answers (a node not answered yet counts one).
  std::size_t NodesAhead() const { return nodesAhead_; }
  std::size_t ReferencesAhead() const { return referencesAhead_; }

  std::vector<Misdeed> misdeeds;
  std::size_t requestCap = 300000;
  std::function<bool()> watch;  // before each reply; false ends the walk
  // The request the walk sends as its n-th (from 1, of any kind) finds the
  // connection lost, as does every later one; 0: never.
  std::size_t lostAtRequest = 0;
  std::function<void(const std::vector<UA_UInt32>& nodes)> onBrowse;
  std::function<void()> onPump;  // at every pump of the events, waiting or not
  std::function<void(const UA_ReferenceDescription&)> onLine;  // each line written
  std::unique_ptr<PagingFault> pagingFault;
  // BrowseNexts to answer with the page before again, and a fresh point.
  std::size_t repeatedPages = 0;
  bool endlessPaging = false;  // every page names a further point, the same reference again
  bool samePoint = false;      // ... and the same point
  bool emptyPages = false;     // every page after the first is empty and names a further point

  std::vector<Sent> sent;
  std::size_t awaits = 0;
  std::size_t browseRequests = 0;
  std::size_t nextRequests = 0;
  std::size_t nodeBrowses = 0;
  std::size_t pagesServed = 0;
  std::size_t referencesServed = 0;
  std::size_t pointsReleased = 0;
  std::size_t releasesOfUnknownPoints = 0;
  std::size_t mostPointsHeld = 0;
  std::size_t mostInFlight = 0;
  std::size_t mostNodesPerRequest = 0;
  std::size_t pointsTakenBack = 0;
  std::size_t refusals = 0;
  // Points held when a node refused before was asked again, and the most
  // nodes in such a Browse.
  std::size_t mostPointsHeldAtRetry = 0;
  std::size_t largestRetry = 0;

 private:
  struct Pending {
    Ticket ticket;
    bool next;
    bool release;
    std::vector<UA_UInt32> nodes;
    std::vector<std::string> points;
  };
  struct Point {
    UA_UInt32 node;
    std::size_t offset;
    std::size_t request;  // the request that made it
    std::size_t page;     // the BrowseNext page it asks for, from 1
  };

  UA_StatusCode Enqueue(Pending pending);
  BrowseReply Answer(const Pending& request);
  std::optional<BrowseReply> FailPaging(const Pending& request);
  bool FaultedPoint(const Point& point) const;
  bool Faulted(const Pending& request) const;
  UA_BrowseResult BrowseNode(UA_UInt32 node);
  UA_BrowseResult NextPage(const std::string& point, bool release);
  bool TakeBackOldest();
  UA_BrowseResult Page(UA_UInt32 node, std::size_t offset, std::size_t nextPage);

  const Space& space_;
  Serving serving_;
  std::deque<Pending> pending_;
  std::map<std::string, Point> points_;
  std::map<UA_UInt32, std::size_t> browsesOf_;
  std::map<UA_UInt32, std::size_t> answerSize_;  // 1 until answered
  std::set<UA_UInt32> refused_;
  std::set<UA_UInt32> reached_;
  std::vector<std::pair<NodeIdCopy, UA_UInt32>> names_;
  std::set<UA_UInt32> named_;
  std::size_t nodesAhead_ = 0;
  std::size_t referencesAhead_ = 0;
  std::size_t made_ = 0;
  std::size_t requests_ = 0;
  std::size_t faultsMade_ = 0;
  bool stopped_ = false;
};

struct Outcome {
  std::vector<std::string> lines;  // "depth:name", or "depth:node" for a target without a name
  UA_StatusCode lost = UA_STATUSCODE_GOOD;
  WalkFaults faults;
};

// A walk from node 0 against `server`, lines collected as they are written.
class WalkUnderTest {
 public:
  WalkUnderTest(MemoryServer& server, const WalkSettings& setup = WalkSettings());

  const Outcome& Run(const Walk::LaterLimits& laterLimits = nullptr);

  const Walk& walk() const { return walk_; }
  // The cursor's and the look-ahead's own work so far.
  std::size_t ClientSteps() const;

 private:
  MemoryServer& server_;
  Walk walk_;
  Outcome outcome_;
};

Outcome RunWalk(MemoryServer& server, const WalkSettings& setup = WalkSettings());

// The walk's rules, one node at a time, every answer complete.
std::vector<std::string> SequentialLines(const Space& space);

// A tree `levels` deep below node 0, `fanOut` Objects under each node, each
// with one Method too.
Space Tree(UA_UInt32 levels, UA_UInt32 fanOut);

// Repeats, cycles back onto the path, failures, and a small node reached
// under many parents.
Space Tangled();

// The name of a table's row for gtest: its `name`.
struct RowName {
  template <typename Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    return info.param.name;
  }
};
