// The walk's requests: split when the server finds them too large, retried
// once when they fail as a whole, and sized by limits that may come in while
// the walk runs.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "walk_fixture.h"

namespace {

// 100 Objects below node 0, each with a Method.
Space Wide() {
  Space space;
  for (UA_UInt32 node = 1; node <= 100; ++node) {
    space[0].push_back({kObject, node});
    // Method ids start at 1001, clear of the Object ids 1 to 100, so each expected line names a
    // different node.
    space[node] = {{kMethod, 1000 + node}};
  }
  return space;
}

// `serverTakes` has to stay below the `nodesPerBrowse` in `setup`; otherwise nothing is refused
// and the row fails its last check.
struct SplitRow {
  std::string name;
  std::size_t serverTakes;
  WalkSettings setup;
};

// GoogleTest finds this overload through the row's namespace and shows the name wherever it prints
// the parameter, instead of dumping the struct's bytes.
void PrintTo(const SplitRow& row, std::ostream* out) { *out << row.name; }

class WalkSplit : public testing::TestWithParam<SplitRow> {};

// After each request the server refuses as too large, every later request
// is at most half its size.
TEST_P(WalkSplit, ARequestTooLargeGoesAgainInSmallerOnes) {
  const SplitRow& row = GetParam();
  const Space space = Wide();
  MemoryServer server(space, Serving().NodesPerBrowse(row.serverTakes));
  server.requestCap = 1000;
  const Outcome outcome = RunWalk(server, row.setup);
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  EXPECT_EQ(outcome.faults.nodesLeftOutOrCutShort, 0u);
  std::size_t largestAllowed = row.setup.limits.nodesPerBrowse;
  std::size_t rejected = 0;
  for (const Sent& sent : server.sent) {
    if (sent.kind == Sent::kRejected) {
      ++rejected;
      largestAllowed = std::min(largestAllowed, std::max<std::size_t>(sent.size / 2, 1));
    } else if (sent.kind == Sent::kBrowse) {
      ASSERT_LE(sent.size, largestAllowed) << "request " << &sent - server.sent.data();
    }
  }
  EXPECT_GT(rejected, 0u);
}

// Halving full requests takes several refusals in each row: 8, 4, 2, 1 for one node; 100, 50, 25,
// 12, 6, 3 for three. For seven nodes it ends at 6, since 12 is still too large.
INSTANTIATE_TEST_SUITE_P(
    , WalkSplit,
    testing::Values(
        SplitRow{"to_one_node", 1, WalkSettings().NodesPerBrowse(8).InFlight(1)},
        SplitRow{"to_three_nodes", 3, WalkSettings().NodesPerBrowse(100).InFlight(1)},
        SplitRow{"to_four_nodes_several_out", 4, WalkSettings().NodesPerBrowse(64).InFlight(3)},
        SplitRow{"to_seven_nodes_several_out", 7, WalkSettings().NodesPerBrowse(100).InFlight(5)}),
    RowName());

struct FaultRow {
  std::string name;
  Misdeed misdeed;
  std::size_t leftOut;
  UA_StatusCode first;
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

class WalkRequestFaults : public testing::TestWithParam<FaultRow> {};

TEST_P(WalkRequestFaults, AreRetriedOnceThenCounted) {
  const FaultRow& row = GetParam();
  const Space space = Tree(3, 3);
  MemoryServer server(space, Serving());
  server.requestCap = 1000;
  server.misdeeds.push_back(row.misdeed);
  std::map<UA_UInt32, std::size_t> asked;
  server.onBrowse = [&asked](const std::vector<UA_UInt32>& nodes) {
    for (const UA_UInt32 node : nodes) ++asked[node];
  };
  const Outcome outcome = RunWalk(server);
  EXPECT_EQ(outcome.lost, UA_STATUSCODE_GOOD);
  EXPECT_EQ(outcome.faults.nodesLeftOutOrCutShort, row.leftOut);
  EXPECT_EQ(outcome.faults.firstStatus, row.first);
  if (row.leftOut == 0) {
    EXPECT_EQ(outcome.lines, SequentialLines(space));
  }
  // The nodes left out are the Objects folder's 1..3: each asked twice,
  // the second time alone when the server found their request too large.
  for (UA_UInt32 node = 1; node <= row.leftOut; ++node)
    EXPECT_EQ(asked[node], 2u) << "node " << node;
  EXPECT_LT(server.browseRequests, 20u);
}

// While the walk waits for a node asked, an answer that names nodes to
// enter lets the look ahead ask for them at once, before the walk needs them:
// here B's children before the next level of A's chain.
TEST(WalkRequests, AnAnswerNamingNodesToEnterIsLookedThroughWhileTheWalkWaits) {
  const Space space{{0, {{kObject, 1}, {kObject, 2}}},
                    {1, {{kObject, 10}}},
                    {10, {{kObject, 11}}},
                    {11, {}},
                    {2, {{kObject, 20}, {kObject, 21}}},
                    {20, {}},
                    {21, {}}};
  MemoryServer server(space, Serving());
  std::vector<UA_UInt32> asked;
  server.onBrowse = [&asked](const std::vector<UA_UInt32>& nodes) {
    asked.insert(asked.end(), nodes.begin(), nodes.end());
  };
  const Outcome outcome = RunWalk(server, WalkSettings().NodesPerBrowse(1));
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  EXPECT_EQ(asked, (std::vector<UA_UInt32>{0, 1, 2, 10, 20, 21, 11}));
}

// The nodes the walk asks for and the targets of the lines it writes, in
// the order they happen.
void RecordAsksAndLines(MemoryServer& server, std::vector<std::string>& events) {
  server.onBrowse = [&events](const std::vector<UA_UInt32>& nodes) {
    for (const UA_UInt32 node : nodes) events.push_back("ask " + std::to_string(node));
  };
  server.onLine = [&events](const UA_ReferenceDescription& reference) {
    events.push_back("line " + std::to_string(reference.nodeId.nodeId.identifier.numeric));
  };
}

// A node left out of a look ahead for being on the path is looked at again
// once its level is left, while the walk waits for another: here node 1, its
// answer too large to keep, is asked again before the walk reaches it a
// second time.
TEST(WalkRequests, ANodeOnThePathIsLookedAtAgainOnceItsLevelIsLeft) {
  const Space space{{0, {{kObject, 1}, {kObject, 7}, {kObject, 1}}},
                    {1, {{kMethod, 3}, {kMethod, 4}, {kMethod, 5}}},
                    {7, {}}};
  MemoryServer server(space, Serving());
  std::vector<std::string> events;
  RecordAsksAndLines(server, events);
  const Outcome outcome = RunWalk(server, WalkSettings().NodesPerBrowse(1).ReusableAnswer(2));
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  const std::vector<std::string> expected{"ask 0",  "line 1", "ask 1",  "ask 7", "line 3",
                                          "line 4", "line 5", "line 7", "ask 1", "line 1",
                                          "line 3", "line 4", "line 5"};
  EXPECT_EQ(events, expected);
}

// A node that waits for the first answer of its kind is asked once that
// answer is in, while the walk waits for another: here node 3, of node 2's
// kind, while the walk waits for node 5, before it reaches node 3.
TEST(WalkRequests, ANodeWaitingForItsKindIsAskedOnceTheKindsFirstAnswerIsIn) {
  constexpr UA_UInt32 kKindOne = 58;
  constexpr UA_UInt32 kKindTwo = 61;
  const Space space{{0,
                     {{kObject, 1, {}, {}, kKindOne},
                      {kObject, 2, {}, {}, kKindTwo},
                      {kObject, 5, {}, {}, kKindOne},
                      {kObject, 3, {}, {}, kKindTwo}}},
                    {1, {}},
                    {2, {}},
                    {5, {}},
                    {3, {}}};
  MemoryServer server(space, Serving());
  std::vector<std::string> events;
  RecordAsksAndLines(server, events);
  const Outcome outcome =
      RunWalk(server, WalkSettings().NodesPerBrowse(1).BytesAhead(std::size_t{1} << 20));
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  const std::vector<std::string> expected{"ask 0", "line 1", "ask 1", "ask 2", "line 2",
                                          "ask 5", "line 5", "ask 3", "line 3"};
  EXPECT_EQ(events, expected);
}

// Requests are numbered from 1. Striking request 2 alone lets its retry through; striking from 2
// onwards hits the retry too.
bool Second(std::size_t request, bool) { return request == 2; }
bool FromTheSecond(std::size_t request, bool) { return request >= 2; }

// An offset of -1 returns two results for three nodes, and 1 returns four. The service result is
// good in both cases, so the walk has to notice the count itself, and it reports a lasting
// mismatch as BadUnexpectedError.
INSTANTIATE_TEST_SUITE_P(
    , WalkRequestFaults,
    testing::Values(
        FaultRow{"one_failing_request", {&Second, UA_STATUSCODE_BADINTERNALERROR, 0}, 0, 0},
        FaultRow{"one_short_results_array", {&Second, UA_STATUSCODE_GOOD, -1}, 0, 0},
        FaultRow{"one_long_results_array", {&Second, UA_STATUSCODE_GOOD, 1}, 0, 0},
        FaultRow{"every_request_fails",
                 {&FromTheSecond, UA_STATUSCODE_BADINTERNALERROR, 0},
                 3,
                 UA_STATUSCODE_BADINTERNALERROR},
        FaultRow{"results_always_too_long",
                 {&FromTheSecond, UA_STATUSCODE_GOOD, 1},
                 3,
                 UA_STATUSCODE_BADUNEXPECTEDERROR},
        FaultRow{"too_many_operations_always",
                 {&FromTheSecond, UA_STATUSCODE_BADTOOMANYOPERATIONS, 0},
                 3,
                 UA_STATUSCODE_BADTOOMANYOPERATIONS}),
    RowName());

// What standard error reports: every node, and the status of the first.
TEST(WalkFaults, CountEveryNodeAndKeepTheFirstStatus) {
  WalkFaults faults;
  faults.Count(UA_STATUSCODE_BADINTERNALERROR);
  faults.Count(UA_STATUSCODE_BADOUTOFMEMORY);
  EXPECT_EQ(faults.nodesLeftOutOrCutShort, 2u);
  EXPECT_EQ(faults.firstStatus, UA_STATUSCODE_BADINTERNALERROR);
}

// This is a plain test on the parameterized fixture: it runs once and has no row, so it must not
// call GetParam().
TEST_F(WalkRequestFaults, ATimeoutEndsTheWalkAndNothingMoreIsSent) {
  const Space space = Tree(4, 3);
  MemoryServer server(space, Serving());
  server.misdeeds.push_back({&Second, UA_STATUSCODE_BADTIMEOUT, 0});
  const Outcome outcome = RunWalk(server);
  EXPECT_EQ(outcome.lost, UA_STATUSCODE_BADTIMEOUT);
  EXPECT_EQ(server.browseRequests, 2u);
  EXPECT_EQ(server.nextRequests, 0u);
}

// A request that finds the connection lost as it is sent ends the walk with
// that loss: nothing more goes out, in the same round or later. Every
// request of the row's kind in a walk that browses, pages, meets the bound
// on pages (releases) and is refused points is tried in turn.
struct LossRow {
  std::string name;
  Sent::Kind kind;
};

void PrintTo(const LossRow& row, std::ostream* out) { *out << row.name; }

class WalkLostOnSend : public testing::TestWithParam<LossRow> {};

TEST_P(WalkLostOnSend, NothingIsSentAfterTheRequestThatFindsTheConnectionLost) {
  const Space space = Tree(3, 4);
  // An inner node has five references, one Method and four Objects. At one per page that exceeds
  // the bound of two pages, which leaves a continuation point to release.
  const Serving serving = Serving().PageSize(1).PointLimit(3);
  const WalkSettings setup = WalkSettings().PagesPerNode(2).InFlight(3);
  MemoryServer clean(space, serving);
  RunWalk(clean, setup);
  std::vector<Sent::Kind> requests;
  for (const Sent& sent : clean.sent)
    if (sent.kind != Sent::kRejected) requests.push_back(sent.kind);
  std::size_t tried = 0;
  for (std::size_t at = 1; at <= requests.size(); ++at) {
    // `at` counts from 1 like the server's request numbers, so the clean run's entry `at - 1`
    // tells the kind of the request about to be lost. This relies on both runs sending the same
    // requests up to there.
    if (requests[at - 1] != GetParam().kind) continue;
    ++tried;
    MemoryServer server(space, serving);
    server.lostAtRequest = at;
    const Outcome outcome = RunWalk(server, setup);
    EXPECT_EQ(outcome.lost, kStopped) << "lost at request " << at;
    // The lost request is itself counted, and releases count among the BrowseNext requests, so one
    // more request of either service would give `at + 1`.
    EXPECT_EQ(server.browseRequests + server.nextRequests, at) << "lost at request " << at;
  }
  EXPECT_GT(tried, 0u);
}

INSTANTIATE_TEST_SUITE_P(, WalkLostOnSend,
                         testing::Values(LossRow{"on_a_browse", Sent::kBrowse},
                                         LossRow{"on_a_browse_next", Sent::kNext},
                                         LossRow{"on_a_release", Sent::kRelease}),
                         RowName());

struct LearnedRow {
  std::string name;
  WalkSettings before;
  std::size_t learnedOnCall;  // of the walk's question, from 1
  WalkSettings learned;
  std::size_t serverTakes;
};

void PrintTo(const LearnedRow& row, std::ostream* out) { *out << row.name; }

class WalkLimitsLearned : public testing::TestWithParam<LearnedRow> {};

// Limits that come in while the walk runs size every request sent after
// them; none before.
TEST_P(WalkLimitsLearned, SizeTheRequestsSentAfterThem) {
  const LearnedRow& row = GetParam();
  const Space space = Tree(4, 4);
  MemoryServer server(space, Serving().NodesPerBrowse(row.serverTakes));
  WalkUnderTest walk(server, row.before);
  std::size_t calls = 0;
  std::size_t sentBefore = 0;
  const Outcome& outcome = walk.Run([&](BrowseLimits* limits) {
    // False means the limits are not known yet. With `learnedOnCall` 3, two calls answer false and
    // the third fills in the limits.
    if (++calls < row.learnedOnCall) return false;
    *limits = row.learned.limits;
    // This is the log index of the first request sent under the new limits.
    sentBefore = server.sent.size();
    return true;
  });
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  // If the question were asked too few times, `sentBefore` would still be 0 and every request
  // would be held to limits the walk never received.
  ASSERT_GE(calls, row.learnedOnCall);
  const BrowseLimits& before = row.before.limits;
  const BrowseLimits& learned = row.learned.limits;
  std::size_t largestAfter = 0;
  for (std::size_t index = 0; index < server.sent.size(); ++index) {
    const Sent& sent = server.sent[index];
    if (sent.kind != Sent::kBrowse) continue;
    const BrowseLimits& limits = index < sentBefore ? before : learned;
    EXPECT_LE(sent.size, limits.nodesPerBrowse) << "request " << index;
    EXPECT_LE(sent.browsesOut, limits.requestsInFlight) << "request " << index;
    if (index >= sentBefore) largestAfter = std::max(largestAfter, sent.size);
  }
  // Equality shows that the new size is used, not merely respected: a walk that stayed at one node
  // per request would pass the checks in the loop.
  EXPECT_EQ(largestAfter, learned.nodesPerBrowse);
}

INSTANTIATE_TEST_SUITE_P(
    , WalkLimitsLearned,
    testing::Values(LearnedRow{"larger_at_once", WalkSettings().NodesPerBrowse(1).InFlight(1), 1,
                               WalkSettings().NodesPerBrowse(6).InFlight(3), 0},
                    LearnedRow{"larger_after_two_waits",
                               WalkSettings().NodesPerBrowse(1).InFlight(1), 3,
                               WalkSettings().NodesPerBrowse(5).InFlight(2), 0},
                    LearnedRow{"smaller_than_at_the_start",
                               WalkSettings().NodesPerBrowse(100).InFlight(4), 2,
                               WalkSettings().NodesPerBrowse(2).InFlight(2), 2}),
    RowName());

}  // namespace
