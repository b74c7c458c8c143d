#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client/browse_scheduler.h"
#include "client/walk_cursor.h"

namespace {

struct Target {
  UA_NodeClass nodeClass;
  UA_UInt32 id;
};

// An address space in memory: each node's forward references.
using Space = std::map<UA_UInt32, std::vector<Target>>;

// A server in memory: at most `pageSize` references per answer (0: all), at
// most `pointLimit` continuation points held at once.
class PagingServer {
 public:
  PagingServer(const Space& space, std::size_t pageSize, std::size_t pointLimit)
      : space_(space), pageSize_(pageSize), pointLimit_(pointLimit) {}

  UA_BrowseResult Browse(const UA_NodeId& node) {
    const auto found = space_.find(node.identifier.numeric);
    if (found == space_.end()) return Failed(UA_STATUSCODE_BADNODEIDUNKNOWN);
    return Page(found->first, 0);
  }

  UA_BrowseResult Next(const UA_ByteString& point, bool release) {
    const auto found = points_.find(std::string(reinterpret_cast<char*>(point.data), point.length));
    if (found == points_.end()) return Failed(UA_STATUSCODE_BADCONTINUATIONPOINTINVALID);
    const auto [node, offset] = found->second;
    points_.erase(found);
    if (release) return Failed(UA_STATUSCODE_GOOD);
    return Page(node, offset);
  }

  std::size_t HeldPoints() const { return points_.size(); }
  std::size_t MostPointsHeld() const { return mostHeld_; }

 private:
  static UA_BrowseResult Failed(UA_StatusCode status) {
    UA_BrowseResult result;
    UA_BrowseResult_init(&result);
    result.statusCode = status;
    return result;
  }

  UA_BrowseResult Page(UA_UInt32 node, std::size_t offset) {
    const std::vector<Target>& targets = space_.at(node);
    std::size_t count = targets.size() - offset;
    if (pageSize_ != 0 && count > pageSize_) {
      if (points_.size() >= pointLimit_) return Failed(UA_STATUSCODE_BADNOCONTINUATIONPOINTS);
      count = pageSize_;
    }
    UA_BrowseResult result = Failed(UA_STATUSCODE_GOOD);
    result.references = static_cast<UA_ReferenceDescription*>(
        UA_Array_new(count, &UA_TYPES[UA_TYPES_REFERENCEDESCRIPTION]));
    result.referencesSize = count;
    for (std::size_t i = 0; i < count; ++i) {
      result.references[i].nodeClass = targets[offset + i].nodeClass;
      result.references[i].nodeId.nodeId = UA_NODEID_NUMERIC(1, targets[offset + i].id);
    }
    if (offset + count < targets.size()) {
      const std::string point = std::to_string(++made_);
      points_[point] = {node, offset + count};
      mostHeld_ = std::max(mostHeld_, points_.size());
      UA_ByteString_allocBuffer(&result.continuationPoint, point.size());
      std::copy(point.begin(), point.end(), result.continuationPoint.data);
    }
    return result;
  }

  const Space& space_;
  std::size_t pageSize_;
  std::size_t pointLimit_;
  std::map<std::string, std::pair<UA_UInt32, std::size_t>> points_;
  std::size_t made_ = 0;
  std::size_t mostHeld_ = 0;
};

std::string Line(std::int32_t depth, const UA_ReferenceDescription& reference) {
  return std::to_string(depth) + ":" + std::to_string(reference.nodeId.nodeId.identifier.numeric);
}

// The walk's rules, one node at a time.
void Sequential(const Space& space, UA_UInt32 node, std::int32_t depth,
                std::vector<UA_UInt32>& path, std::vector<std::string>& lines) {
  const auto found = space.find(node);
  if (found == space.end()) return;
  for (const Target& target : found->second) {
    lines.push_back(std::to_string(depth) + ":" + std::to_string(target.id));
    bool onPath = false;
    for (UA_UInt32 step : path) onPath = onPath || step == target.id;
    if (!IsContainer(target.nodeClass) || onPath) continue;
    path.push_back(target.id);
    Sequential(space, target.id, depth + 1, path, lines);
    path.pop_back();
  }
}

void Release(PagingServer& server, BrowseScheduler& scheduler) {
  for (const auto& point : scheduler.TakeReleases()) {
    UA_BrowseResult result = server.Next(**point, true);
    UA_BrowseResult_clear(&result);
  }
}

// The cursor and the scheduler against the server, which answers every
// request at once; counts the requests.
std::vector<std::string> Batched(PagingServer& server, const BrowseLimits& limits,
                                 std::size_t* requests, std::size_t* leftOver) {
  std::vector<std::string> lines;
  const UA_NodeId start = UA_NODEID_NUMERIC(1, 0);
  WalkCursor cursor(start, 0);
  BrowseScheduler scheduler(limits);
  std::int32_t depth = 0;
  for (;;) {
    while (const UA_ReferenceDescription* reference = cursor.NextLine(&depth))
      lines.push_back(Line(depth, *reference));
    const UA_NodeId* needed = cursor.Needed();
    if (!needed) break;
    if (SharedAnswer answer = scheduler.Take(*needed)) {
      cursor.Provide(answer);
      continue;
    }
    const std::vector<const UA_NodeId*> nodes = scheduler.PlanBrowse(*needed, cursor);
    ++*requests;
    EXPECT_LE(nodes.size(), limits.nodesPerBrowse);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      UA_BrowseResult result = server.Browse(*nodes[i]);
      scheduler.Record(i, result);
      UA_BrowseResult_clear(&result);
    }
    for (Release(server, scheduler); scheduler.HasPaging(); Release(server, scheduler)) {
      const std::vector<const UA_ByteString*> points = scheduler.Paging();
      for (std::size_t i = 0; i < points.size(); ++i) {
        UA_BrowseResult result = server.Next(*points[i], false);
        scheduler.RecordNext(i, result);
        UA_BrowseResult_clear(&result);
      }
    }
  }
  *leftOver = scheduler.HeldEntries();
  return lines;
}

constexpr UA_NodeClass kObject = UA_NODECLASS_OBJECT;
constexpr UA_NodeClass kVariable = UA_NODECLASS_VARIABLE;
constexpr UA_NodeClass kMethod = UA_NODECLASS_METHOD;

TEST(Walk, BatchedLinesEqualTheSequentialWalkWithRepeatsCyclesAndFailures) {
  const Space space = {
      {0, {{kObject, 1}, {kVariable, 2}, {kObject, 1}, {kMethod, 3}}},
      {1, {{kVariable, 4}, {kObject, 0}, {kObject, 1}, {kVariable, 9}}},  // 9 fails
      {2, {{kObject, 4}, {kObject, 5}}},
      {4, {{kObject, 2}, {kVariable, 6}}},
      {5, {}},
      {6, {{kObject, 4}, {kObject, 1}}},
  };
  std::vector<UA_UInt32> path{0};
  std::vector<std::string> expected;
  Sequential(space, 0, 0, path, expected);
  for (std::size_t nodes : {1, 2, 3, 1000}) {
    for (std::size_t budget : {0, 1, 5, 1000}) {
      PagingServer server(space, 0, 0);
      std::size_t requests = 0;
      std::size_t leftOver = 0;
      EXPECT_EQ(Batched(server, {nodes, 0, budget}, &requests, &leftOver), expected)
          << nodes << " nodes, budget " << budget;
      EXPECT_EQ(leftOver, 0u);
    }
  }
}

// Pages of one or two references; continuation points limited by the server,
// named to the client or not.
TEST(Walk, PagedAnswersAreCompletedWithinTheServersContinuationPoints) {
  Space space;
  for (UA_UInt32 node = 0; node < 60; ++node)  // a binary tree, each node also refers to its parent
    space[node] = {{kVariable, 2 * node + 1},
                   {kMethod, 500 + node},
                   {kObject, 2 * node + 2},
                   {kObject, node == 0 ? 0 : (node - 1) / 2}};
  std::vector<UA_UInt32> path{0};
  std::vector<std::string> expected;
  Sequential(space, 0, 0, path, expected);
  for (std::size_t pageSize : {1, 2}) {
    for (std::size_t pointLimit : {1, 3}) {
      for (std::size_t named : {std::size_t{0}, pointLimit}) {
        PagingServer server(space, pageSize, pointLimit);
        std::size_t requests = 0;
        std::size_t leftOver = 0;
        EXPECT_EQ(Batched(server, {50, named, 1000}, &requests, &leftOver), expected)
            << pageSize << " per page, " << pointLimit << " points, named " << named;
        EXPECT_EQ(server.HeldPoints(), 0u);
        EXPECT_LE(server.MostPointsHeld(), pointLimit);
        EXPECT_EQ(leftOver, 0u);
      }
    }
  }
}

TEST(Walk, WideNodesTakeFewRequestsWithinTheBudget) {
  Space space;
  for (UA_UInt32 folder = 1; folder <= 20; ++folder) {
    space[0].push_back({kObject, folder});
    for (UA_UInt32 leaf = 0; leaf < 100; ++leaf) {
      space[folder].push_back({kVariable, folder * 1000 + leaf});
      space[folder * 1000 + leaf] = {};
    }
  }
  std::vector<UA_UInt32> path{0};
  std::vector<std::string> expected;
  Sequential(space, 0, 0, path, expected);
  PagingServer server(space, 0, 0);
  std::size_t requests = 0;
  std::size_t leftOver = 0;
  EXPECT_EQ(Batched(server, {500, 0, 1000}, &requests, &leftOver), expected);
  EXPECT_LT(requests, 30u);  // one per node would be 2,021
}

TEST(Walk, ADeepChainStaysLinear) {
  Space space;
  const UA_UInt32 levels = 100000;
  for (UA_UInt32 level = 0; level < levels; ++level)
    space[level] = {{kVariable, level + 1000000}, {kObject, level + 1}};
  const auto started = std::chrono::steady_clock::now();
  PagingServer server(space, 0, 0);
  std::size_t requests = 0;
  std::size_t leftOver = 0;
  const std::vector<std::string> lines = Batched(server, {1000, 0, 5000}, &requests, &leftOver);
  EXPECT_EQ(lines.size(), 2u * levels);
  EXPECT_EQ(lines.back(), std::to_string(levels - 1) + ":" + std::to_string(levels));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
