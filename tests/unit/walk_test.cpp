// The real walk (cursor, prefetch policy, browse service) against a server in
// memory that answers whole requests, pages answers, limits continuation
// points and nodes per request, and misbehaves on demand.
#include "client/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

struct Target {
  UA_NodeClass nodeClass;
  UA_UInt32 id;
};

// An address space in memory: each node's forward references.
using Space = std::map<UA_UInt32, std::vector<Target>>;

constexpr UA_NodeClass kObject = UA_NODECLASS_OBJECT;
constexpr UA_NodeClass kVariable = UA_NODECLASS_VARIABLE;
constexpr UA_NodeClass kMethod = UA_NODECLASS_METHOD;

struct ServerLimits {
  std::size_t pageSize = 0;        // references per answer; 0: all
  std::size_t pointLimit = 1000;   // continuation points held at once
  std::size_t nodesPerBrowse = 0;  // BadTooManyOperations above; 0: no limit
  // At the limit, take back the oldest point made by an earlier request, as
  // open62541 does, and refuse only when there is none.
  bool takesBack = false;
};

// What a misbehaving server does to a request: the n-th request (from 1) of
// the walk, Browse or BrowseNext, with `points` set for a BrowseNext.
struct Misdeed {
  std::function<bool(std::size_t request, bool next)> applies;
  UA_StatusCode serviceResult = UA_STATUSCODE_GOOD;
  std::ptrdiff_t resultsOffBy = 0;
};

// The server, and the transport that reaches it: requests wait until the
// walk awaits replies, then the oldest is answered, so that several are out
// at once.
class MemoryServer : public BrowseTransport {
 public:
  MemoryServer(const Space& space, const ServerLimits& limits) : space_(space), limits_(limits) {}

  UA_StatusCode Browse(const std::vector<const UA_NodeId*>& nodes, Ticket ticket) override {
    Pending pending{ticket, false, false, {}, {}};
    for (const UA_NodeId* node : nodes) pending.nodes.push_back(node->identifier.numeric);
    ++browseRequests;
    return Enqueue(std::move(pending));
  }

  UA_StatusCode Next(const std::vector<const UA_ByteString*>& points, bool release,
                     Ticket ticket) override {
    Pending pending{ticket, true, release, {}, {}};
    for (const UA_ByteString* point : points)
      pending.points.emplace_back(reinterpret_cast<const char*>(point->data), point->length);
    ++nextRequests;
    return Enqueue(std::move(pending));
  }

  UA_StatusCode Await(std::deque<BrowseReply>& replies) override {
    if (pending_.empty()) return UA_STATUSCODE_GOOD;
    Pending request = std::move(pending_.front());
    pending_.pop_front();
    replies.push_back(Answer(request));
    return UA_STATUSCODE_GOOD;
  }

  // Replies come only to a wait, so that the order of requests is that of
  // the waits whatever else the walk does between them.
  UA_StatusCode Poll(std::deque<BrowseReply>&) override { return UA_STATUSCODE_GOOD; }

  UA_StatusCode Loss(UA_StatusCode serviceResult) override {
    return serviceResult == UA_STATUSCODE_BADTIMEOUT ? serviceResult : UA_STATUSCODE_GOOD;
  }

  std::size_t HeldPoints() const { return points_.size(); }
  std::size_t BrowsesOf(UA_UInt32 node) const {
    const auto found = browsesOf_.find(node);
    return found == browsesOf_.end() ? 0 : found->second;
  }

  std::vector<Misdeed> misdeeds;
  std::size_t browseRequests = 0;
  std::size_t nextRequests = 0;
  std::size_t nodeBrowses = 0;
  std::size_t pagesServed = 0;
  std::size_t mostPointsHeld = 0;
  std::size_t mostInFlight = 0;
  std::size_t mostNodesPerRequest = 0;
  std::size_t pointsTakenBack = 0;
  bool endlessPaging = false;  // every page names a further point, the same reference again
  bool samePoint = false;      // ... and the same point

 private:
  struct Pending {
    Ticket ticket;
    bool next;
    bool release;
    std::vector<UA_UInt32> nodes;
    std::vector<std::string> points;
  };

  UA_StatusCode Enqueue(Pending pending) {
    if (!pending.release) mostNodesPerRequest = std::max(mostNodesPerRequest, pending.nodes.size());
    pending_.push_back(std::move(pending));
    mostInFlight = std::max(mostInFlight, pending_.size());
    return UA_STATUSCODE_GOOD;
  }

  BrowseReply Answer(const Pending& request) {
    const std::size_t number = ++requests_;
    const std::size_t count = request.next ? request.points.size() : request.nodes.size();
    for (const Misdeed& misdeed : misdeeds) {
      if (!misdeed.applies(number, request.next)) continue;
      if (misdeed.serviceResult != UA_STATUSCODE_GOOD)
        return Reply(request, misdeed.serviceResult, {});
      std::vector<UA_BrowseResult> results(count + static_cast<std::size_t>(misdeed.resultsOffBy),
                                           Failed(UA_STATUSCODE_GOOD));
      return Reply(request, UA_STATUSCODE_GOOD, results);
    }
    if (!request.next && limits_.nodesPerBrowse != 0 && count > limits_.nodesPerBrowse)
      return Reply(request, UA_STATUSCODE_BADTOOMANYOPERATIONS, {});
    std::vector<UA_BrowseResult> results;
    for (std::size_t i = 0; i < count; ++i)
      results.push_back(request.next ? NextPage(request.points[i], request.release)
                                     : BrowseNode(request.nodes[i]));
    return Reply(request, UA_STATUSCODE_GOOD, results);
  }

  static BrowseReply Reply(const Pending& request, UA_StatusCode status,
                           std::vector<UA_BrowseResult> results) {
    std::size_t size = results.size();
    auto* array =
        static_cast<UA_BrowseResult*>(UA_Array_new(size, &UA_TYPES[UA_TYPES_BROWSERESULT]));
    std::copy(results.begin(), results.end(), array);
    return {request.ticket, status, BrowseResults(array, size)};
  }

  static UA_BrowseResult Failed(UA_StatusCode status) {
    UA_BrowseResult result;
    UA_BrowseResult_init(&result);
    result.statusCode = status;
    return result;
  }

  UA_BrowseResult BrowseNode(UA_UInt32 node) {
    ++nodeBrowses;
    ++browsesOf_[node];
    if (space_.count(node) == 0) return Failed(UA_STATUSCODE_BADNODEIDUNKNOWN);
    return Page(node, 0);
  }

  UA_BrowseResult NextPage(const std::string& point, bool release) {
    const auto found = points_.find(point);
    if (found == points_.end()) return Failed(UA_STATUSCODE_BADCONTINUATIONPOINTINVALID);
    const auto [node, offset, request] = found->second;
    if (!(samePoint && !release)) points_.erase(found);
    if (release) return Failed(UA_STATUSCODE_GOOD);
    ++pagesServed;
    return Page(node, endlessPaging ? 0 : offset);
  }

  bool TakeBackOldest() {
    if (!limits_.takesBack) return false;
    auto oldest = points_.end();
    for (auto point = points_.begin(); point != points_.end(); ++point)
      if (point->second.request < requests_ &&
          (oldest == points_.end() || std::stoul(point->first) < std::stoul(oldest->first)))
        oldest = point;
    if (oldest == points_.end()) return false;
    points_.erase(oldest);
    ++pointsTakenBack;
    return true;
  }

  UA_BrowseResult Page(UA_UInt32 node, std::size_t offset) {
    const std::vector<Target>& targets = space_.at(node);
    std::size_t count = targets.size() - offset;
    bool more = false;
    if (limits_.pageSize != 0 && count > limits_.pageSize) {
      count = limits_.pageSize;
      more = true;
    }
    more = more || (endlessPaging && count > 0);
    if (more && points_.size() >= limits_.pointLimit && !TakeBackOldest())
      return Failed(UA_STATUSCODE_BADNOCONTINUATIONPOINTS);
    UA_BrowseResult result = Failed(UA_STATUSCODE_GOOD);
    result.references = static_cast<UA_ReferenceDescription*>(
        UA_Array_new(count, &UA_TYPES[UA_TYPES_REFERENCEDESCRIPTION]));
    result.referencesSize = count;
    for (std::size_t i = 0; i < count; ++i) {
      result.references[i].nodeClass = targets[offset + i].nodeClass;
      result.references[i].nodeId.nodeId = UA_NODEID_NUMERIC(1, targets[offset + i].id);
    }
    if (more) {
      const std::string point = samePoint ? "same" : std::to_string(++made_);
      points_[point] = {node, offset + count, requests_};
      mostPointsHeld = std::max(mostPointsHeld, points_.size());
      UA_ByteString_allocBuffer(&result.continuationPoint, point.size());
      std::copy(point.begin(), point.end(), result.continuationPoint.data);
    }
    return result;
  }

  const Space& space_;
  ServerLimits limits_;
  std::deque<Pending> pending_;
  struct Point {
    UA_UInt32 node;
    std::size_t offset;
    std::size_t request;  // the request that made it
  };
  std::map<std::string, Point> points_;
  std::map<UA_UInt32, std::size_t> browsesOf_;
  std::size_t made_ = 0;
  std::size_t requests_ = 0;
};

struct Limits {
  std::size_t nodesPerBrowse = 1000;
  std::size_t namedPoints = 0;
  std::size_t inFlight = 3;
  std::size_t referencesAhead = 50000;
  std::size_t reusedReferences = 20000;
};

struct Outcome {
  std::vector<std::string> lines;
  UA_StatusCode lost;
  WalkFaults faults;
};

Outcome RunWalk(MemoryServer& server, const Limits& limits = {}) {
  const UA_NodeId start = UA_NODEID_NUMERIC(1, 0);
  Walk walk(server, {limits.nodesPerBrowse, limits.namedPoints, limits.inFlight, 50000},
            {limits.referencesAhead, limits.reusedReferences, 64}, start, 0);
  Outcome outcome;
  outcome.lost = walk.Run([&](std::int32_t depth, const UA_ReferenceDescription& reference) {
    outcome.lines.push_back(std::to_string(depth) + ":" +
                            std::to_string(reference.nodeId.nodeId.identifier.numeric));
  });
  outcome.faults = walk.Faults();
  return outcome;
}

// The walk's rules, one node at a time, every answer complete.
void Sequential(const Space& space, UA_UInt32 node, std::int32_t depth,
                std::vector<UA_UInt32>& path, std::vector<std::string>& lines) {
  const auto found = space.find(node);
  if (found == space.end()) return;
  for (const Target& target : found->second) {
    lines.push_back(std::to_string(depth) + ":" + std::to_string(target.id));
    if (!IsContainer(target.nodeClass) ||
        std::find(path.begin(), path.end(), target.id) != path.end())
      continue;
    path.push_back(target.id);
    Sequential(space, target.id, depth + 1, path, lines);
    path.pop_back();
  }
}

std::vector<std::string> SequentialLines(const Space& space) {
  std::vector<UA_UInt32> path{0};
  std::vector<std::string> lines;
  Sequential(space, 0, 0, path, lines);
  return lines;
}

// A tree `levels` deep below node 0, `fanOut` Objects under each node, each
// with one Method too.
Space Tree(UA_UInt32 levels, UA_UInt32 fanOut) {
  Space space;
  std::vector<UA_UInt32> level{0};
  UA_UInt32 next = 1;
  for (UA_UInt32 depth = 0; depth < levels; ++depth) {
    std::vector<UA_UInt32> below;
    for (UA_UInt32 node : level) {
      space[node].push_back({kMethod, 900000 + node});
      for (UA_UInt32 child = 0; child < fanOut; ++child) {
        space[node].push_back({kObject, next});
        below.push_back(next++);
      }
    }
    level = below;
  }
  for (UA_UInt32 node : level) space[node] = {};
  return space;
}

// Repeats, cycles back onto the path, failures, and a small node reached
// under many parents.
Space Tangled() {
  Space space = {
      {0, {{kObject, 1}, {kVariable, 2}, {kObject, 1}, {kMethod, 3}}},
      {1, {{kVariable, 4}, {kObject, 0}, {kObject, 1}, {kVariable, 9}}},  // 9 fails
      {2, {{kObject, 4}, {kObject, 5}}},
      {4, {{kObject, 2}, {kVariable, 6}}},
      {5, {{kObject, 78}}},
      {6, {{kObject, 4}, {kObject, 1}, {kObject, 78}}},
      {78, {{kVariable, 112}}},
      {112, {}},
  };
  for (UA_UInt32 node = 20; node < 40; ++node) {
    space[0].push_back({kObject, node});
    space[node] = {{kObject, 78}, {kVariable, node + 100}};
    space[node + 100] = {{kObject, 78}};
  }
  return space;
}

TEST(Walk, LinesEqualTheSequentialWalkUnderEveryLimit) {
  const Space tangled = Tangled();
  Space paged = Tree(4, 3);
  for (UA_UInt32 node = 0; node < 13; ++node)  // back up to the parent, and repeats
    paged[node].push_back({kObject, node == 0 ? 0 : (node - 1) / 3});
  struct Case {
    const char* name;
    ServerLimits server;
    Limits walk;
  };
  const Case cases[] = {
      {"plain", {}, {}},
      {"one node per request", {}, {1, 0, 3, 50000, 20000}},
      {"one request in flight", {}, {1000, 0, 1, 50000, 20000}},
      {"no look-ahead, no reuse", {}, {1000, 0, 3, 0, 0}},
      {"tiny budget", {}, {2, 0, 2, 3, 2}},
      {"one reference per page, one point, named", {1, 1, 0}, {1000, 1, 3, 50000, 20000}},
      {"one reference per page, one point, unnamed", {1, 1, 0}, {}},
      {"two per page, three points, tiny budget", {2, 3, 0}, {4, 3, 3, 5, 3}},
      {"server takes 4 nodes, unnamed", {2, 2, 4}, {}},
      {"server takes 1 node, one point", {1, 1, 1}, {}},
      {"many small requests in flight", {}, {2, 0, 50, 50000, 20000}},
      {"many small requests in flight, one point", {1, 1, 0}, {2, 1, 50, 50000, 20000}},
      {"points taken back, unnamed", {1, 4, 0, true}, {2, 0, 50, 50000, 20000}},
      {"points taken back, named", {1, 4, 0, true}, {2, 4, 50, 50000, 20000}},
  };
  for (const Space* space : {&tangled, static_cast<const Space*>(&paged)}) {
    const std::vector<std::string> expected = SequentialLines(*space);
    for (const Case& c : cases) {
      MemoryServer server(*space, c.server);
      const Outcome outcome = RunWalk(server, c.walk);
      EXPECT_EQ(outcome.lines, expected) << c.name;
      EXPECT_EQ(outcome.lost, UA_STATUSCODE_GOOD) << c.name;
      EXPECT_EQ(outcome.faults.nodesLeftOut, 0u) << c.name;
      EXPECT_EQ(server.HeldPoints(), 0u) << c.name;
      EXPECT_LE(server.mostPointsHeld, c.server.pointLimit) << c.name;
      EXPECT_LE(server.mostNodesPerRequest, c.walk.nodesPerBrowse) << c.name;
      EXPECT_LE(server.mostInFlight, c.walk.inFlight + 2)
          << c.name;  // with a BrowseNext and a release
    }
  }
}

// open62541 takes back the oldest point of an earlier request to answer a
// later one: with many requests out, paged nodes lose their points.
TEST(Walk, ANodeWhosePointIsTakenBackIsAskedAgain) {
  const Space space = Tree(3, 6);
  MemoryServer server(space, {2, 4, 0, true});
  const Outcome outcome = RunWalk(server, {3, 0, 50, 50000, 20000});
  EXPECT_GT(server.pointsTakenBack, 0u);
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  EXPECT_EQ(outcome.faults.nodesLeftOut, 0u);
  EXPECT_EQ(server.HeldPoints(), 0u);
}

// Once the nodes asked again have their answers, the walk asks many nodes
// per request again: 2,000 leaves after a burst of paged nodes.
TEST(Walk, PointsTakenBackDoNotSlowTheRestOfTheWalk) {
  Space space;
  for (UA_UInt32 node = 1; node <= 40; ++node) {
    space[0].push_back({kObject, node});
    space[node] = {{kMethod, 5000 + node}, {kMethod, 6000 + node}, {kMethod, 7000 + node}};
  }
  space[0].push_back({kObject, 100});
  for (UA_UInt32 leaf = 0; leaf < 2000; ++leaf) {
    space[100].push_back({kObject, 10000 + leaf});
    space[10000 + leaf] = {};
  }
  MemoryServer server(space, {2, 4, 0, true});
  const Outcome outcome = RunWalk(server, {20, 4, 50, 50000, 20000});
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  EXPECT_GT(server.pointsTakenBack, 0u);
  EXPECT_LT(server.browseRequests, 200u);  // 500 at 4 nodes a request
}

TEST(Walk, ATreeTakesOneBrowsePerLevel) {
  const Space space = Tree(5, 3);  // 1 + 3 + ... + 243 nodes on six levels
  MemoryServer server(space, {});
  const Outcome outcome = RunWalk(server);
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  EXPECT_EQ(server.browseRequests, 6u);
  EXPECT_EQ(server.nodeBrowses, 364u);
}

// 100 folders of 1,000 variables, each with its type definition: the
// look-ahead stays within its budget and still asks in large requests.
TEST(Walk, AWideGridTakesFewRequestsWithinTheBudget) {
  Space space;
  for (UA_UInt32 folder = 1; folder <= 100; ++folder) {
    space[0].push_back({kObject, folder});
    for (UA_UInt32 leaf = 0; leaf < 1000; ++leaf) {
      const UA_UInt32 variable = folder * 10000 + leaf;
      space[folder].push_back({kVariable, variable});
      space[variable] = {{UA_NODECLASS_VARIABLETYPE, 63}};
    }
  }
  MemoryServer server(space, {});
  const Outcome outcome = RunWalk(server, {1000, 0, 3, 5000, 20000});
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  EXPECT_EQ(server.nodeBrowses, 100101u);
  EXPECT_LT(server.browseRequests, 250u);  // one per node: 100,101
}

TEST(Walk, ANodeReachedAgainIsAskedOnce) {
  const Space space = Tangled();
  MemoryServer server(space, {});
  EXPECT_EQ(RunWalk(server).lines, SequentialLines(space));
  EXPECT_EQ(server.BrowsesOf(78), 1u);
  EXPECT_EQ(server.BrowsesOf(112), 1u);
}

// Many paged siblings against one continuation point: each refused node
// goes again once a point is free, in requests of one node, not with every
// later request.
TEST(Walk, RefusedNodesWaitForAFreePointWithRequestsInFlight) {
  Space space;
  for (UA_UInt32 node = 1; node <= 200; ++node) {
    space[0].push_back({kObject, node});
    space[node] = {{kVariable, 1000 + node}, {kVariable, 2000 + node}};
  }
  const std::vector<std::string> expected = SequentialLines(space);
  for (std::size_t named : {0, 1}) {
    MemoryServer server(space, {1, 1, 0});
    const Outcome outcome = RunWalk(server, {1000, named, 3, 50000, 20000});
    EXPECT_EQ(outcome.lines, expected) << named;
    EXPECT_EQ(outcome.faults.nodesLeftOut, 0u);
    EXPECT_EQ(server.HeldPoints(), 0u);
    // Each paged node asked at most three times (first request, a retry of
    // all when the limit is not named, its own turn), its two children once.
    EXPECT_LE(server.nodeBrowses, 3 * 200u + 400u) << named;
  }
}

TEST(Walk, RequestFaultsAreRetriedOnceThenCounted) {
  const Space space = Tree(3, 3);
  const std::vector<std::string> expected = SequentialLines(space);
  const auto second = [](std::size_t request, bool) { return request == 2; };
  const auto always = [](std::size_t request, bool) { return request >= 2; };
  struct Case {
    const char* name;
    Misdeed misdeed;
    std::size_t leftOut;
    UA_StatusCode first;
  };
  const Case cases[] = {
      {"one failing request", {second, UA_STATUSCODE_BADINTERNALERROR, 0}, 0, 0},
      {"one short results array", {second, UA_STATUSCODE_GOOD, -1}, 0, 0},
      {"every request fails",
       {always, UA_STATUSCODE_BADINTERNALERROR, 0},
       3,
       UA_STATUSCODE_BADINTERNALERROR},
      {"results always too long",
       {always, UA_STATUSCODE_GOOD, 1},
       3,
       UA_STATUSCODE_BADUNEXPECTEDERROR},
      {"too many operations always",
       {always, UA_STATUSCODE_BADTOOMANYOPERATIONS, 0},
       3,
       UA_STATUSCODE_BADTOOMANYOPERATIONS},
  };
  for (const Case& c : cases) {
    MemoryServer server(space, {});
    server.misdeeds.push_back(c.misdeed);
    const Outcome outcome = RunWalk(server);
    EXPECT_EQ(outcome.lost, UA_STATUSCODE_GOOD) << c.name;
    EXPECT_EQ(outcome.faults.nodesLeftOut, c.leftOut) << c.name;
    EXPECT_EQ(outcome.faults.firstStatus, c.first) << c.name;
    if (c.leftOut == 0) {
      EXPECT_EQ(outcome.lines, expected) << c.name;
    }
    EXPECT_LT(server.browseRequests, 20u) << c.name;
  }
}

TEST(Walk, ATimeoutEndsTheWalkAndNothingMoreIsSent) {
  const Space space = Tree(4, 3);
  MemoryServer server(space, {});
  server.misdeeds.push_back(
      {[](std::size_t request, bool) { return request == 2; }, UA_STATUSCODE_BADTIMEOUT, 0});
  const Outcome outcome = RunWalk(server);
  EXPECT_EQ(outcome.lost, UA_STATUSCODE_BADTIMEOUT);
  EXPECT_EQ(server.browseRequests, 2u);
  EXPECT_EQ(server.nextRequests, 0u);
}

TEST(Walk, PagingThatDoesNotEndStopsWithTheReferencesItHas) {
  const Space space = {{0, {{kVariable, 1}, {kVariable, 2}}}, {1, {}}, {2, {}}};
  for (bool samePoint : {false, true}) {
    MemoryServer server(space, {1, 10, 0});
    server.endlessPaging = true;
    server.samePoint = samePoint;
    const Outcome outcome = RunWalk(server);
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{"0:1"})) << samePoint;
    EXPECT_LT(server.pagesServed, 20u) << samePoint;
    EXPECT_EQ(server.HeldPoints(), 0u) << samePoint;
  }
}

// Work in proportion to the nodes and references, counted in server
// operations and requests.
TEST(Walk, WorkStaysLinearOnADeepChainAndALongPagedNode) {
  Space chain;
  const UA_UInt32 levels = 100000;
  for (UA_UInt32 level = 0; level < levels; ++level)
    chain[level] = {{kVariable, level + 1000000}, {kObject, level + 1}};
  MemoryServer deep(chain, {});
  const Outcome walked = RunWalk(deep);
  EXPECT_EQ(walked.lines.size(), 2u * levels);
  EXPECT_EQ(walked.lines.back(), std::to_string(levels - 1) + ":" + std::to_string(levels));
  EXPECT_LE(deep.nodeBrowses, 2u * levels + 1);
  EXPECT_LE(deep.browseRequests, levels + 1);

  Space wide;
  for (UA_UInt32 leaf = 1; leaf <= 20000; ++leaf) wide[0].push_back({kMethod, leaf});
  MemoryServer paged(wide, {1, 1, 0});
  EXPECT_EQ(RunWalk(paged).lines.size(), 20000u);
  EXPECT_EQ(paged.pagesServed, 19999u);
  EXPECT_EQ(paged.nextRequests, 19999u);
}

}  // namespace
