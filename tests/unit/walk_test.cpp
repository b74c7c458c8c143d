#include <gtest/gtest.h>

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

UA_BrowseResult Answer(const Space& space, const UA_NodeId& node) {
  UA_BrowseResult result;
  UA_BrowseResult_init(&result);
  const auto found = space.find(node.identifier.numeric);
  if (found == space.end()) {
    result.statusCode = UA_STATUSCODE_BADNODEIDUNKNOWN;
    return result;
  }
  result.references = static_cast<UA_ReferenceDescription*>(
      UA_Array_new(found->second.size(), &UA_TYPES[UA_TYPES_REFERENCEDESCRIPTION]));
  result.referencesSize = found->second.size();
  for (std::size_t i = 0; i < found->second.size(); ++i) {
    result.references[i].nodeClass = found->second[i].nodeClass;
    result.references[i].nodeId.nodeId = UA_NODEID_NUMERIC(1, found->second[i].id);
  }
  return result;
}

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

// The cursor and the scheduler against the space, answering every request at
// once; counts the requests.
std::vector<std::string> Batched(const Space& space, const BrowseLimits& limits,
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
      UA_BrowseResult result = Answer(space, *nodes[i]);
      scheduler.Record(i, result);
      UA_BrowseResult_clear(&result);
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
      std::size_t requests = 0;
      std::size_t leftOver = 0;
      EXPECT_EQ(Batched(space, {nodes, 0, budget}, &requests, &leftOver), expected)
          << nodes << " nodes, budget " << budget;
      EXPECT_EQ(leftOver, 0u);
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
  std::size_t requests = 0;
  std::size_t leftOver = 0;
  EXPECT_EQ(Batched(space, {500, 0, 1000}, &requests, &leftOver), expected);
  EXPECT_LT(requests, 30u);  // one per node would be 2,021
}

TEST(Walk, ADeepChainStaysLinear) {
  Space space;
  const UA_UInt32 levels = 100000;
  for (UA_UInt32 level = 0; level < levels; ++level)
    space[level] = {{kVariable, level + 1000000}, {kObject, level + 1}};
  const auto started = std::chrono::steady_clock::now();
  std::size_t requests = 0;
  std::size_t leftOver = 0;
  const std::vector<std::string> lines = Batched(space, {1000, 0, 20000}, &requests, &leftOver);
  EXPECT_EQ(lines.size(), 2u * levels);
  EXPECT_EQ(lines.back(), std::to_string(levels - 1) + ":" + std::to_string(levels));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
