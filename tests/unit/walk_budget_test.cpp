// What the walk holds: answers asked ahead of its lines, within a budget of
// references in which a node asked counts one until its answer is in, and
// small answers already taken, kept within a budget of their own for nodes
// reached again.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "walk_fixture.h"

namespace {

// Answers held ahead of the lines, the largest seen: counted from outside
// (what the server was asked and what the lines have reached) and as the
// look-ahead counts it.
struct Peaks {
  std::size_t nodes = 0;
  std::size_t references = 0;
  std::size_t counted = 0;
};

Peaks WalkWatchingWhatIsHeld(MemoryServer& server, const WalkSettings& setup, Outcome* outcome) {
  WalkUnderTest walk(server, setup);
  Peaks peaks;
  server.watch = [&] {
    peaks.nodes = std::max(peaks.nodes, server.NodesAhead());
    peaks.references = std::max(peaks.references, server.ReferencesAhead());
    peaks.counted = std::max(peaks.counted, walk.walk().Answers().HeldAhead());
    return true;
  };
  *outcome = walk.Run();
  return peaks;
}

struct LookAheadRow {
  std::string name;
  Space (*space)();
  std::size_t levels;  // below node 0
  std::size_t largestAnswer;
  WalkSettings settings;
};

void PrintTo(const LookAheadRow& row, std::ostream* out) { *out << row.name; }

// 1,093 nodes; every answer has four references but the leaves'.
Space SixLevelTree() { return Tree(6, 3); }

// A binary tree five levels deep, then 200 Objects of ten Methods each
// below node 0.
Space WideThenDeep() {
  Space space = Tree(5, 2);
  for (UA_UInt32 node = 5000; node < 5200; ++node) {
    space[0].push_back({kObject, node});
    for (UA_UInt32 method = 0; method < 10; ++method)
      space[node].push_back({kMethod, 100000 + node * 10 + method});
  }
  return space;
}

class WalkLookAhead : public testing::TestWithParam<LookAheadRow> {};

// A node is asked ahead only while what the look-ahead holds (a node asked
// counts one until its answer is in) is below the budget, or together with
// the node the walk waits for, up to one round of requests: at most one such
// round for each level the walk goes down while it waits. The references
// held ahead are at most as many largest answers.
std::size_t NodesAheadAllowed(const WalkSettings& settings, std::size_t levels) {
  const BrowseLimits& limits = settings.limits;
  return settings.budget.referencesAhead + limits.nodesPerBrowse * limits.requestsInFlight * levels;
}

TEST_P(WalkLookAhead, HoldsNoMoreThanItsBudgetAndWhatTheWalkWaitsFor) {
  const LookAheadRow& row = GetParam();
  const Space space = row.space();
  MemoryServer server(space, Serving());
  Outcome outcome;
  const Peaks peaks = WalkWatchingWhatIsHeld(server, row.settings, &outcome);
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  const std::size_t nodes = NodesAheadAllowed(row.settings, row.levels);
  EXPECT_LE(peaks.nodes, nodes);
  EXPECT_LE(peaks.references, nodes * row.largestAnswer);
  EXPECT_LE(peaks.counted, nodes * row.largestAnswer);
}

INSTANTIATE_TEST_SUITE_P(
    , WalkLookAhead,
    testing::Values(LookAheadRow{"no_budget", &SixLevelTree, 6, 4,
                                 WalkSettings().ReferencesAhead(0).NodesPerBrowse(4).InFlight(2)},
                    LookAheadRow{"budget_of_one", &SixLevelTree, 6, 4,
                                 WalkSettings().ReferencesAhead(1).NodesPerBrowse(4).InFlight(2)},
                    LookAheadRow{"budget_of_16", &SixLevelTree, 6, 4,
                                 WalkSettings().ReferencesAhead(16).NodesPerBrowse(4).InFlight(2)},
                    LookAheadRow{"budget_of_40_one_node_per_request", &SixLevelTree, 6, 4,
                                 WalkSettings().ReferencesAhead(40).NodesPerBrowse(1).InFlight(4)},
                    LookAheadRow{"wide_then_deep_budget_of_8", &WideThenDeep, 5, 10,
                                 WalkSettings().ReferencesAhead(8).NodesPerBrowse(2).InFlight(2)}),
    RowName());

class WalkLookAheadAsks : public testing::TestWithParam<LookAheadRow> {};

// Nodes go ahead of the walk's need only while what the look-ahead holds is
// within its budget, counted by the look-ahead and from outside; beyond it,
// only together with the node the walk waits for (the first of them), and
// no more than one round of requests.
TEST_P(WalkLookAheadAsks, BeyondItsBudgetOnlyWithTheNodeTheWalkWaitsFor) {
  const LookAheadRow& row = GetParam();
  const Space space = row.space();
  MemoryServer server(space, Serving());
  WalkUnderTest walk(server, row.settings);
  const BrowseLimits& limits = row.settings.limits;
  const std::size_t budget = row.settings.budget.referencesAhead;
  const std::size_t round = limits.nodesPerBrowse * limits.requestsInFlight;
  // What was asked while the walk waited for `waitedFor`.
  UA_UInt32 waitedFor = ~UA_UInt32{0};
  std::size_t asked = 0;
  bool withIt = false;
  server.onBrowse = [&](const std::vector<UA_UInt32>& nodes) {
    const UA_NodeId* needed = walk.walk().Cursor().Needed();
    ASSERT_NE(needed, nullptr) << "request " << server.browseRequests;
    if (needed->identifier.numeric != waitedFor) {
      waitedFor = needed->identifier.numeric;
      asked = 0;
      withIt = false;
    }
    withIt = withIt || std::find(nodes.begin(), nodes.end(), waitedFor) != nodes.end();
    asked += nodes.size();
    if (withIt) {
      EXPECT_LE(asked, round + 1) << "while waiting for " << waitedFor;
    } else {
      EXPECT_LE(server.ReferencesAhead(), budget) << "request " << server.browseRequests;
      EXPECT_LE(walk.walk().Answers().HeldAhead(), budget) << "request " << server.browseRequests;
    }
  };
  EXPECT_EQ(walk.Run().lines, SequentialLines(space));
}

INSTANTIATE_TEST_SUITE_P(
    , WalkLookAheadAsks,
    testing::Values(LookAheadRow{"no_budget", &SixLevelTree, 6, 4,
                                 WalkSettings().ReferencesAhead(0).NodesPerBrowse(4).InFlight(2)},
                    LookAheadRow{"budget_of_16_small_requests", &SixLevelTree, 6, 4,
                                 WalkSettings().ReferencesAhead(16).NodesPerBrowse(4).InFlight(2)},
                    LookAheadRow{"budget_of_16_large_requests", &SixLevelTree, 6, 4,
                                 WalkSettings().ReferencesAhead(16).NodesPerBrowse(50).InFlight(4)},
                    LookAheadRow{"budget_of_100_one_node_per_request", &SixLevelTree, 6, 4,
                                 WalkSettings().ReferencesAhead(100).NodesPerBrowse(1).InFlight(8)},
                    LookAheadRow{
                        "wide_then_deep_budget_of_30", &WideThenDeep, 5, 10,
                        WalkSettings().ReferencesAhead(30).NodesPerBrowse(20).InFlight(3)}),
    RowName());

// 100 folders of 1,000 variables, each with its type definition: the
// look-ahead asks in large requests and holds no more than its budget and
// the requests out.
TEST_F(WalkLookAhead, AWideGridTakesFewRequestsAndHoldsWhatItsBudgetAllows) {
  Space space;
  for (UA_UInt32 folder = 1; folder <= 100; ++folder) {
    space[0].push_back({kObject, folder});
    for (UA_UInt32 leaf = 0; leaf < 1000; ++leaf) {
      const UA_UInt32 variable = folder * 10000 + leaf;
      space[folder].push_back({kVariable, variable});
      space[variable] = {{UA_NODECLASS_VARIABLETYPE, 63}};
    }
  }
  MemoryServer server(space, Serving());
  const WalkSettings setup = WalkSettings().ReferencesAhead(5000);
  Outcome outcome;
  const Peaks peaks = WalkWatchingWhatIsHeld(server, setup, &outcome);
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  EXPECT_EQ(server.nodeBrowses, 100101u);
  EXPECT_LT(server.browseRequests, 250u);  // one per node: 100,101
  EXPECT_LE(peaks.nodes, NodesAheadAllowed(setup, 2));
}

// Folders below node 0, each of `variables` Variables with long names, each
// Variable with its type definition: answers of two kinds, the folders'
// large and alike, the Variables' small.
Space FoldersOfLongNames(UA_UInt32 folders, UA_UInt32 variables) {
  constexpr UA_UInt32 kFolderType = 61, kVariableType = 63;
  Space space;
  for (UA_UInt32 folder = 1; folder <= folders; ++folder) {
    space[0].push_back({kObject, folder, {}, {}, kFolderType});
    for (UA_UInt32 leaf = 0; leaf < variables; ++leaf) {
      const UA_UInt32 variable = folder * 100000 + leaf;
      space[folder].push_back({kVariable,
                               variable,
                               std::string(100, 'v') + std::to_string(variable),
                               {},
                               kVariableType});
      space[variable] = {{UA_NODECLASS_VARIABLETYPE, kVariableType}};
    }
  }
  return space;
}

struct BytesRow {
  std::string name;
  UA_UInt32 folders;
  UA_UInt32 variables;
};

void PrintTo(const BytesRow& row, std::ostream* out) { *out << row.name; }

class WalkBytesAhead : public testing::TestWithParam<BytesRow> {};

// What is held ahead of the walk, in bytes as the answers hold them: within
// the budget, beyond it what goes with the node the walk waits for (at most
// the budget again), and the answer of a kind's first node, asked before
// its size is known. Folders alike in kind are not asked together before
// one of them is in: many small folders and a few large ones alike.
TEST_P(WalkBytesAhead, HoldsWithinItsBudgetInBytes) {
  const BytesRow& row = GetParam();
  const Space space = FoldersOfLongNames(row.folders, row.variables);
  const std::size_t budget = 64 * 1024;
  std::size_t largest = 0;
  std::size_t unbounded = 0;
  for (const bool bounded : {false, true}) {
    MemoryServer server(space, Serving());
    WalkUnderTest walk(server,
                       WalkSettings().BytesAhead(bounded ? budget : AnswerBudget::kNoByteLimit));
    std::size_t peak = 0;
    server.watch = [&] {
      peak = std::max(peak, walk.walk().Answers().HeldAheadBytes());
      return true;
    };
    EXPECT_EQ(walk.Run().lines, SequentialLines(space));
    if (!bounded) {
      unbounded = peak;
      largest = peak / row.folders;  // the folders' answers, held together
      continue;
    }
    EXPECT_LE(peak, 2 * budget + largest);
    EXPECT_GT(unbounded, 4 * budget) << "the bytes, not the references, hold it back";
  }
}

INSTANTIATE_TEST_SUITE_P(, WalkBytesAhead,
                         testing::Values(BytesRow{"many_folders_each_below_the_budget", 60, 200},
                                         BytesRow{"few_folders_each_above_the_budget", 4, 2000}),
                         RowName());

// Node 0 leads, in this order, to the nodes of `visits`: A, B and C with two
// references each, D with three.
Space Visits(const std::string& visits) {
  Space space;
  const std::map<char, UA_UInt32> ids{{'A', 1}, {'B', 2}, {'C', 3}, {'D', 4}};
  for (const auto& [name, id] : ids) {
    const std::size_t size = name == 'D' ? 3 : 2;
    for (UA_UInt32 method = 0; method < size; ++method)
      space[id].push_back({kMethod, 100 + id * 10 + method});
  }
  for (char visit : visits) space[0].push_back({kObject, ids.at(visit)});
  return space;
}

struct CacheRow {
  std::string name;
  std::string visits;
  WalkSettings setup;
  std::map<UA_UInt32, std::size_t> browses;  // of each node
};

void PrintTo(const CacheRow& row, std::ostream* out) { *out << row.name; }

class WalkAnswerCache : public testing::TestWithParam<CacheRow> {};

TEST_P(WalkAnswerCache, KeepsSmallAnswersWithinItsBudgetLeastRecentlyUsedFirstOut) {
  const CacheRow& row = GetParam();
  const Space space = Visits(row.visits);
  MemoryServer server(space, Serving());
  WalkUnderTest walk(server, row.setup);
  std::size_t mostKept = 0;
  server.watch = [&] {
    mostKept = std::max(mostKept, walk.walk().Answers().HeldReused());
    return true;
  };
  EXPECT_EQ(walk.Run().lines, SequentialLines(space));
  mostKept = std::max(mostKept, walk.walk().Answers().HeldReused());
  EXPECT_LE(mostKept, row.setup.budget.reusedReferences);
  for (const auto& [node, browses] : row.browses)
    EXPECT_EQ(server.BrowsesOf(node), browses) << "node " << node;
}

constexpr UA_UInt32 kA = 1, kB = 2, kC = 3, kD = 4;

INSTANTIATE_TEST_SUITE_P(
    , WalkAnswerCache,
    testing::Values(
        CacheRow{"kept_within_the_budget",
                 "ABCA",
                 WalkSettings().ReusedReferences(6),
                 {{kA, 1}, {kB, 1}, {kC, 1}}},
        CacheRow{"least_recently_used_goes_first",
                 "ABCA",
                 WalkSettings().ReusedReferences(4),
                 {{kA, 2}, {kB, 1}, {kC, 1}}},
        CacheRow{"a_node_reached_again_is_used_again",
                 "ABACAB",
                 WalkSettings().ReusedReferences(4),
                 {{kA, 1}, {kB, 2}, {kC, 1}}},
        CacheRow{"too_large_to_keep", "ABA", WalkSettings().ReusableAnswer(1), {{kA, 2}, {kB, 1}}},
        CacheRow{"nothing_kept_without_a_budget",
                 "ABA",
                 WalkSettings().ReusedReferences(0),
                 {{kA, 2}, {kB, 1}}},
        CacheRow{"a_large_answer_takes_no_room",
                 "ABDA",
                 WalkSettings().ReusedReferences(4).ReusableAnswer(2),
                 {{kA, 1}, {kB, 1}, {kD, 1}}}),
    RowName());

// 200 Objects of ten Methods each, every one reached twice: the answers
// taken are small enough to keep, and their references within the budget in
// references, but not within the budget in bytes. What is kept stays within
// it, counted as the store counts it and by the records it holds; the
// lines are those of the sequential walk all the same.
TEST_F(WalkAnswerCache, KeepsAnswersWithinItsBudgetInBytes) {
  Space space;
  for (int round = 0; round < 2; ++round)
    for (UA_UInt32 node = 1; node <= 200; ++node) space[0].push_back({kObject, node});
  for (UA_UInt32 node = 1; node <= 200; ++node)
    for (UA_UInt32 method = 0; method < 10; ++method)
      space[node].push_back({kMethod, 1000 + node * 10 + method});
  MemoryServer server(space, Serving());
  const std::size_t reusedBytes = 16 * 1024;
  WalkUnderTest walk(server, WalkSettings().ReusedReferences(20000).ReusedBytes(reusedBytes));
  std::size_t mostKept = 0;
  std::size_t mostKeptReferences = 0;
  server.watch = [&] {
    mostKept = std::max(mostKept, walk.walk().Answers().HeldReusedBytes());
    mostKeptReferences = std::max(mostKeptReferences, walk.walk().Answers().HeldReused());
    return true;
  };
  EXPECT_EQ(walk.Run().lines, SequentialLines(space));
  EXPECT_LE(mostKept, reusedBytes);
  EXPECT_LE(mostKeptReferences * sizeof(UA_ReferenceDescription), reusedBytes);
  EXPECT_GT(mostKept, reusedBytes / 2);  // the bytes, not the references, held it back
  EXPECT_GT(server.BrowsesOf(1), 1u);    // pushed out before it was reached again
}

TEST_F(WalkAnswerCache, ANodeReachedAgainUnderManyParentsIsAskedOnce) {
  const Space space = Tangled();
  MemoryServer server(space, Serving());
  EXPECT_EQ(RunWalk(server).lines, SequentialLines(space));
  EXPECT_EQ(server.BrowsesOf(78), 1u);
  EXPECT_EQ(server.BrowsesOf(112), 1u);
}

}  // namespace
