// The walk's own work, counted in the steps of its cursor and look-ahead:
// in proportion to the nodes and references the server sent, on every shape
// of address space, deep chains above all.
#include <gtest/gtest.h>

#include "walk_fixture.h"

namespace {

// Steps per node and reference the walk may take, with some to spare.
constexpr std::size_t kStepsPerItem = 8;

// Ends the walk, failing, as soon as its work outgrows what it was sent, so
// that work out of proportion fails at once instead of running on.
void WatchTheWork(MemoryServer& server, const WalkUnderTest& walk,
                  std::size_t stepsPerItem = kStepsPerItem) {
  server.watch = [&server, &walk, stepsPerItem] {
    const std::size_t allowed = stepsPerItem * (server.referencesServed + server.nodeBrowses) + 100;
    if (walk.ClientSteps() <= allowed) return true;
    ADD_FAILURE() << walk.ClientSteps() << " steps for " << server.nodeBrowses << " nodes and "
                  << server.referencesServed << " references";
    return false;
  };
}

// `levels` Objects, each below the one before, with `leaves` Methods each.
Space Chain(UA_UInt32 levels, UA_UInt32 leaves) {
  Space space;
  for (UA_UInt32 level = 0; level < levels; ++level) {
    for (UA_UInt32 leaf = 0; leaf < leaves; ++leaf)
      space[level].push_back({kMethod, 10000000 + level * 100 + leaf});
    space[level].push_back({kObject, level + 1});
  }
  space[levels] = {};
  return space;
}

struct WorkRow {
  std::string name;
  Space (*space)();
  Serving serving;
  WalkSettings setup;
};

void PrintTo(const WorkRow& row, std::ostream* out) { *out << row.name; }

class WalkWork : public testing::TestWithParam<WorkRow> {};

TEST_P(WalkWork, StaysInProportionToWhatTheServerSent) {
  const WorkRow& row = GetParam();
  const Space space = row.space();
  MemoryServer server(space, row.serving);
  WalkUnderTest walk(server, row.setup);
  WatchTheWork(server, walk);
  const Outcome& outcome = walk.Run();
  EXPECT_EQ(outcome.lines, SequentialLines(space));
}

Space BareChain() { return Chain(5000, 0); }
Space ChainWithALeafEach() {
  Space space = Chain(5000, 0);
  for (UA_UInt32 level = 0; level < 5000; ++level)
    space[level].insert(space[level].begin(), {kVariable, 20000000 + level});
  return space;
}
Space Comb() { return Chain(500, 20); }
// Each level leads back to the start and to its parent, both on the path.
Space ChainBackToThePath() {
  Space space = Chain(3000, 0);
  for (UA_UInt32 level = 1; level < 3000; ++level) {
    space[level].push_back({kObject, 0});
    space[level].push_back({kObject, level - 1});
  }
  return space;
}
Space WideNode() {
  Space space;
  for (UA_UInt32 node = 1; node <= 20000; ++node) {
    space[0].push_back({kObject, node});
    space[node] = {};
  }
  return space;
}
Space LongPagedNode() {
  Space space;
  for (UA_UInt32 leaf = 1; leaf <= 5000; ++leaf) space[0].push_back({kMethod, leaf});
  return space;
}
Space SevenLevelTree() { return Tree(7, 3); }
// While the walk goes down the chain, a round for each level, the look-ahead
// asks for the children of the wide node beside it a few at a time.
Space ChainBesideAWideNode() {
  Space space = Chain(3000, 0);
  const UA_UInt32 wide = 50000;
  space[0].push_back({kObject, wide});
  for (UA_UInt32 child = wide + 1; child <= wide + 3000; ++child) {
    space[wide].push_back({kObject, child});
    space[child] = {};
  }
  return space;
}

INSTANTIATE_TEST_SUITE_P(
    , WalkWork,
    testing::Values(
        WorkRow{"deep_chain", &BareChain, Serving(), WalkSettings()},
        WorkRow{"deep_chain_a_leaf_on_each_level", &ChainWithALeafEach, Serving(), WalkSettings()},
        WorkRow{"deep_chain_small_budget", &ChainWithALeafEach, Serving(),
                WalkSettings().ReferencesAhead(4).NodesPerBrowse(2)},
        WorkRow{"deep_chain_paged", &ChainWithALeafEach, Serving().PageSize(1), WalkSettings()},
        WorkRow{"comb", &Comb, Serving(), WalkSettings()},
        WorkRow{"chain_back_to_the_path", &ChainBackToThePath, Serving(), WalkSettings()},
        WorkRow{"wide_node", &WideNode, Serving(), WalkSettings()},
        WorkRow{"wide_node_small_requests", &WideNode, Serving(),
                WalkSettings().NodesPerBrowse(3).InFlight(2)},
        WorkRow{"long_paged_node", &LongPagedNode, Serving().PageSize(1).PointLimit(1),
                WalkSettings()},
        WorkRow{"deep_tree", &SevenLevelTree, Serving(), WalkSettings()},
        WorkRow{"chain_beside_a_wide_node", &ChainBesideAWideNode, Serving(),
                WalkSettings().NodesPerBrowse(1).InFlight(2)},
        WorkRow{"deep_tree_small_budget", &SevenLevelTree, Serving(),
                WalkSettings().ReferencesAhead(10).NodesPerBrowse(4).InFlight(2)}),
    RowName());

// Folders that hold more than the budget: while it is spent, replies free
// room that no look ahead may use, and a look for each of them would go
// through everything held ahead again (some three steps per item).
TEST_F(WalkWork, NoLookAheadWhileTheBudgetIsSpent) {
  Space space;
  UA_UInt32 next = 1000;
  for (UA_UInt32 folder = 1; folder <= 40; ++folder) {
    space[0].push_back({kObject, folder});
    for (UA_UInt32 variable = 0; variable < 300; ++variable) {
      space[folder].push_back({kVariable, next});
      space[next++] = {};
    }
  }
  MemoryServer server(space, Serving());
  WalkUnderTest walk(server, WalkSettings().ReferencesAhead(1000).NodesPerBrowse(10).InFlight(20));
  WatchTheWork(server, walk, 2);
  EXPECT_EQ(walk.Run().lines, SequentialLines(space));
}

// Every node asked at once: each reply frees room, and a look for each of
// them would go through all those still asked again, to find nothing new.
TEST_F(WalkWork, NoLookAheadOnceEveryNodeIsAsked) {
  Space space;
  for (UA_UInt32 variable = 1; variable <= 2000; ++variable) {
    space[0].push_back({kVariable, variable});
    space[variable] = {};
  }
  MemoryServer server(space, Serving());
  WalkUnderTest walk(server, WalkSettings().NodesPerBrowse(10).InFlight(400));
  WatchTheWork(server, walk, 2);
  EXPECT_EQ(walk.Run().lines, SequentialLines(space));
}

// At full size: the client's steps, and the server's requests and node
// browses, in proportion to 100,000 levels and to 20,000 pages.
TEST_F(WalkWork, ADeepChainAndALongPagedNodeStayLinearAtFullSize) {
  const UA_UInt32 levels = 100000;
  Space chain;
  for (UA_UInt32 level = 0; level < levels; ++level)
    chain[level] = {{kVariable, level + 1000000}, {kObject, level + 1}};
  MemoryServer deep(chain, Serving());
  WalkUnderTest deepWalk(deep);
  WatchTheWork(deep, deepWalk);
  const Outcome& walked = deepWalk.Run();
  EXPECT_EQ(walked.lines.size(), 2u * levels);
  EXPECT_EQ(walked.lines.back(), std::to_string(levels - 1) + ":" + std::to_string(levels));
  EXPECT_LE(deep.nodeBrowses, 2u * levels + 1);
  EXPECT_LE(deep.browseRequests, levels + 1);

  Space wide;
  for (UA_UInt32 leaf = 1; leaf <= 20000; ++leaf) wide[0].push_back({kMethod, leaf});
  MemoryServer paged(wide, Serving().PageSize(1).PointLimit(1));
  WalkUnderTest pagedWalk(paged);
  WatchTheWork(paged, pagedWalk);
  EXPECT_EQ(pagedWalk.Run().lines.size(), 20000u);
  EXPECT_EQ(paged.pagesServed, 19999u);
  EXPECT_EQ(paged.nextRequests, 19999u);
}

// Nodes named under many parents, with cycles through them: a look ahead
// that looked through a node once for every path to it would take work that
// grows with the paths, not the nodes. Paging that repeats itself keeps
// nodes pending while the looks go on.
TEST_F(WalkWork, ManyPathsToTheSameNodesAreLookedThroughOncePerPlan) {
  const Space space{
      {0, {{kVariable, 13}, {kMethod, 7}, {kVariable, 9}, {kObject, 0}}},
      {1, {{kObjectType, 2}}},
      {2, {{kObjectType, 2}, {kMethod, 13}, {kMethod, 12}}},
      {3, {{kVariable, 8}, {kVariable, 14}, {kVariable, 3}}},
      {4, {{kObjectType, 13}, {kObject, 0}, {kMethod, 3}}},
      {6,
       {{kMethod, 13},
        {kObjectType, 1},
        {kMethod, 11},
        {kVariable, 4},
        {kObject, 12},
        {kMethod, 5}}},
      {7, {{kObject, 16}, {kVariable, 12}, {kObjectType, 9}, {kObjectType, 2}, {kVariable, 6}}},
      {9,
       {{kObject, 4},
        {kVariable, 8},
        {kObject, 14},
        {kObject, 6},
        {kObjectType, 9},
        {kVariable, 0}}},
      {10, {{kObject, 1}, {kObject, 10}}},
      {11, {{kObject, 15}}},
      {12, {{kVariable, 6}, {kVariable, 6}, {kObjectType, 12}, {kObjectType, 5}}},
      {13,
       {{kObject, 1},
        {kObjectType, 12},
        {kObject, 12},
        {kObject, 12},
        {kObject, 12},
        {kObject, 12}}},
      {14, {{kObject, 12}}},
  };
  MemoryServer server(space, Serving().PageSize(3).PointLimit(5).NodesPerBrowse(4).TakesBack());
  server.endlessPaging = true;
  WalkUnderTest walk(server, WalkSettings()
                                 .NodesPerBrowse(7)
                                 .InFlight(4)
                                 .PagesPerNode(10)
                                 .ReferencesAhead(53)
                                 .ReusedReferences(27)
                                 .ReusableAnswer(6));
  // The walk's lines cost steps of their own here: many come from answers
  // it keeps for nodes reached again. Each plan looks again through the
  // answers left pending while their nodes page, hence more steps per item
  // than elsewhere; work that grows with the paths passes this bound within
  // the first lines. Paging that repeats itself makes the tree endless: the
  // walk is cut off once the server has served enough.
  constexpr std::size_t kMostServed = 20000;
  constexpr std::size_t kStepsPerTangledItem = 4 * kStepsPerItem;
  std::size_t lines = 0;
  server.onLine = [&](const UA_ReferenceDescription&) { ++lines; };
  // The first moment the steps passed the bound, if they did.
  std::size_t stepsOver = 0;
  std::size_t linesThen = 0;
  server.watch = [&] {
    const std::size_t allowed =
        kStepsPerTangledItem * (server.referencesServed + server.nodeBrowses + lines) + 100;
    if (walk.ClientSteps() > allowed) {
      stepsOver = walk.ClientSteps();
      linesThen = lines;
      return false;
    }
    return server.referencesServed < kMostServed;
  };
  walk.Run();
  EXPECT_EQ(stepsOver, 0u) << stepsOver << " steps for " << linesThen << " lines";
  EXPECT_GE(server.referencesServed, kMostServed);  // cut off by the server, not by the bound
}

}  // namespace
