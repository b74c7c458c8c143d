// Answers in pages: how many the walk follows, the continuation points it
// gives back, also when the walk finishes early, and nodes the server
// refuses a point or takes it back from.
#include <gtest/gtest.h>

#include "walk_fixture.h"

namespace {

// Node 0 with `references` Methods, paged one reference a page.
Space LongNode(UA_UInt32 references) {
  Space space;
  for (UA_UInt32 leaf = 1; leaf <= references; ++leaf) space[0].push_back({kMethod, leaf});
  return space;
}

struct PagesRow {
  std::string name;
  std::size_t pagesPerNode;
  std::size_t pagesFollowed;
};

void PrintTo(const PagesRow& row, std::ostream* out) { *out << row.name; }

class WalkPaging : public testing::TestWithParam<PagesRow> {};

// Every page brings references not seen before: only the bound ends paging.
TEST_P(WalkPaging, FollowsNoMorePagesPerNodeThanItsBound) {
  const PagesRow& row = GetParam();
  const Space space = LongNode(20);
  MemoryServer server(space, Serving().PageSize(1));
  const Outcome outcome = RunWalk(server, WalkSettings().PagesPerNode(row.pagesPerNode));
  EXPECT_EQ(server.pagesServed, row.pagesFollowed);
  std::vector<std::string> expected = SequentialLines(space);
  expected.resize(1 + row.pagesFollowed);
  EXPECT_EQ(outcome.lines, expected);
  EXPECT_EQ(outcome.faults.nodesLeftOutOrCutShort, 0u);
  EXPECT_EQ(server.HeldPoints(), 0u);
}

INSTANTIATE_TEST_SUITE_P(, WalkPaging,
                         testing::Values(PagesRow{"one_page", 1, 1}, PagesRow{"three_pages", 3, 3},
                                         PagesRow{"just_enough", 19, 19},
                                         PagesRow{"more_than_enough", 50, 19}),
                         RowName());

struct EndlessRow {
  std::string name;
  bool samePoint;
};

void PrintTo(const EndlessRow& row, std::ostream* out) { *out << row.name; }

class WalkEndlessPaging : public testing::TestWithParam<EndlessRow> {};

// Pages that bring nothing new, under a bound on pages far away.
TEST_P(WalkEndlessPaging, StopsWithTheReferencesItHas) {
  const Space space = {{0, {{kVariable, 1}, {kVariable, 2}}}, {1, {}}, {2, {}}};
  MemoryServer server(space, Serving().PageSize(1).PointLimit(10));
  server.endlessPaging = true;
  server.samePoint = GetParam().samePoint;
  const Outcome outcome = RunWalk(server);
  EXPECT_EQ(outcome.lines, (std::vector<std::string>{"0:1"}));
  EXPECT_LT(server.pagesServed, 20u);
  EXPECT_EQ(server.HeldPoints(), 0u);
}

INSTANTIATE_TEST_SUITE_P(, WalkEndlessPaging,
                         testing::Values(EndlessRow{"a_new_point_each_page", false},
                                         EndlessRow{"the_same_point_each_page", true}),
                         RowName());

struct CutRow {
  std::string name;
  std::size_t pageSize;
  void (*serve)(MemoryServer& server);
  WalkSettings setup;
  std::vector<std::string> lines;
  std::size_t pagesServed;  // BrowseNext pages
};

void PrintTo(const CutRow& row, std::ostream* out) { *out << row.name; }

class WalkCutPaging : public testing::TestWithParam<CutRow> {};

// Paging given up, for pages that bring nothing new (after a run of them, or
// at once when a page is empty) or at the bound on pages: each node keeps
// the references it got, in order, and the walk goes on to the node after
// it; nothing is counted as a fault.
TEST_P(WalkCutPaging, TheNodeKeepsWhatItGotAndTheWalkGoesOn) {
  const CutRow& row = GetParam();
  const Space space = {{0, {{kObject, 1}, {kObject, 2}}},
                       {1, {{kMethod, 3}, {kMethod, 4}, {kMethod, 5}, {kMethod, 7}, {kMethod, 8}}},
                       {2, {{kMethod, 6}}}};
  MemoryServer server(space, Serving().PageSize(row.pageSize).PointLimit(10));
  row.serve(server);
  const Outcome outcome = RunWalk(server, row.setup);
  EXPECT_EQ(outcome.lines, row.lines);
  EXPECT_EQ(outcome.faults.nodesLeftOutOrCutShort, 0u);
  EXPECT_EQ(server.HeldPoints(), 0u);
  EXPECT_EQ(server.pagesServed, row.pagesServed);
}

const std::vector<std::string> kFirstPages{"0:1", "1:3", "1:4", "0:2", "1:6"};

INSTANTIATE_TEST_SUITE_P(
    , WalkCutPaging,
    testing::Values(CutRow{"the_same_references_with_a_new_point", 2,
                           [](MemoryServer& server) { server.endlessPaging = true; },
                           WalkSettings(), kFirstPages, 48},
                    CutRow{"the_same_references_with_the_same_point", 2,
                           [](MemoryServer& server) {
                             server.endlessPaging = server.samePoint = true;
                           },
                           WalkSettings(), kFirstPages, 64},
                    CutRow{"empty_pages_each_with_a_new_point", 2,
                           [](MemoryServer& server) { server.emptyPages = true; }, WalkSettings(),
                           kFirstPages, 3},
                    CutRow{"new_references_up_to_the_bound",
                           1,
                           [](MemoryServer&) {},
                           WalkSettings().PagesPerNode(3),
                           {"0:1", "1:3", "1:4", "1:5", "1:7", "0:2", "1:6"},
                           4}),
    RowName());

struct ReleaseRow {
  std::string name;
  Serving serving;
  WalkSettings setup;
  bool endlessPaging;
  Misdeed misdeed;
};

void PrintTo(const ReleaseRow& row, std::ostream* out) { *out << row.name; }

class WalkPoints : public testing::TestWithParam<ReleaseRow> {};

// A point the walk does not follow to its end goes back to the server in a
// release; none is dropped.
TEST_P(WalkPoints, EveryPointNotFollowedToTheEndIsReleased) {
  const ReleaseRow& row = GetParam();
  const Space space = Tree(2, 4);
  MemoryServer server(space, row.serving);
  server.endlessPaging = row.endlessPaging;
  if (row.misdeed.applies) server.misdeeds.push_back(row.misdeed);
  const Outcome outcome = RunWalk(server, row.setup);
  EXPECT_EQ(outcome.lost, UA_STATUSCODE_GOOD);
  EXPECT_GT(server.pointsReleased, 0u);
  EXPECT_EQ(server.HeldPoints(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    , WalkPoints,
    testing::Values(
        ReleaseRow{"at_the_bound_on_pages",
                   Serving().PageSize(1),
                   WalkSettings().PagesPerNode(2),
                   false,
                   {}},
        ReleaseRow{"when_pages_bring_nothing_new", Serving().PageSize(1), WalkSettings(), true, {}},
        ReleaseRow{
            "when_a_browse_next_fails",
            Serving().PageSize(1),
            WalkSettings(),
            false,
            {[](std::size_t, bool next) { return next; }, UA_STATUSCODE_BADINTERNALERROR, 0}},
        ReleaseRow{"when_a_browse_next_has_too_few_results",
                   Serving().PageSize(1),
                   WalkSettings(),
                   false,
                   {[](std::size_t, bool next) { return next; }, UA_STATUSCODE_GOOD, -1}}),
    RowName());

// open62541 takes back the oldest point of an earlier request to answer a
// later one: with many requests out, paged nodes lose their points.
TEST_F(WalkPoints, ANodeWhosePointIsTakenBackIsAskedAgain) {
  const Space space = Tree(3, 6);
  MemoryServer server(space, Serving().PageSize(2).PointLimit(4).TakesBack());
  const Outcome outcome = RunWalk(server, WalkSettings().NodesPerBrowse(3).InFlight(50));
  EXPECT_GT(server.pointsTakenBack, 0u);
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  EXPECT_EQ(outcome.faults.nodesLeftOutOrCutShort, 0u);
  EXPECT_EQ(server.HeldPoints(), 0u);
}

// Once the nodes asked again have their answers, the walk asks many nodes
// per request again: 2,000 leaves after a burst of paged nodes.
TEST_F(WalkPoints, PointsTakenBackDoNotSlowTheRestOfTheWalk) {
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
  MemoryServer server(space, Serving().PageSize(2).PointLimit(4).TakesBack());
  const Outcome outcome =
      RunWalk(server, WalkSettings().NodesPerBrowse(20).NamedPoints(4).InFlight(50));
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  EXPECT_GT(server.pointsTakenBack, 0u);
  EXPECT_LT(server.browseRequests, 200u);  // 500 at 4 nodes a request
}

// 200 paged siblings, each with two children.
Space PagedSiblings() {
  Space space;
  for (UA_UInt32 node = 1; node <= 200; ++node) {
    space[0].push_back({kObject, node});
    space[node] = {{kVariable, 1000 + node}, {kVariable, 2000 + node}};
  }
  return space;
}

struct RefusalRow {
  std::string name;
  std::size_t namedPoints;
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.name; }

class WalkRefusals : public testing::TestWithParam<RefusalRow> {};

// Many paged siblings against one continuation point: each refused node
// goes again once no point is held, in requests of one node, not with every
// later request.
TEST_P(WalkRefusals, ARefusedNodeIsAskedAgainOnceNoPointIsHeld) {
  const Space space = PagedSiblings();
  MemoryServer server(space, Serving().PageSize(1).PointLimit(1));
  const Outcome outcome = RunWalk(server, WalkSettings().NamedPoints(GetParam().namedPoints));
  EXPECT_GT(server.refusals, 0u);
  EXPECT_EQ(server.mostPointsHeldAtRetry, 0u);
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  EXPECT_EQ(outcome.faults.nodesLeftOutOrCutShort, 0u);
  EXPECT_EQ(server.HeldPoints(), 0u);
  // Each paged node asked at most three times (first request, a retry of
  // all when the limit is not named, its own turn), its two children once.
  EXPECT_LE(server.nodeBrowses, 3 * 200u + 400u);
}

// A server that grants no point at all: asked again while nothing holds a
// point and refused again, the paged nodes are left out and counted; the
// others are walked. Folders of three references, not paged, hold 200 nodes
// of four.
TEST_P(WalkRefusals, ARefusalThatDoesNotEndLeavesTheNodeOut) {
  Space space;
  Space unpaged;
  for (UA_UInt32 folder = 0; folder < 100; ++folder) {
    for (UA_UInt32 paged : {1000 + 2 * folder, 1001 + 2 * folder}) {
      space[folder].push_back({kObject, paged});
      for (UA_UInt32 leaf = 0; leaf < 4; ++leaf)
        space[paged].push_back({kMethod, 10 * paged + leaf});
      unpaged[paged] = {};
    }
    space[folder].push_back({kObject, folder + 1});
  }
  space[100] = {{kMethod, 101}};
  for (const auto& [node, targets] : space)
    if (unpaged.count(node) == 0) unpaged[node] = targets;
  MemoryServer server(space, Serving().PageSize(3).PointLimit(0));
  server.requestCap = 2000;
  const Outcome outcome = RunWalk(server, WalkSettings().NamedPoints(GetParam().namedPoints));
  EXPECT_EQ(outcome.lost, UA_STATUSCODE_GOOD);
  EXPECT_EQ(outcome.faults.nodesLeftOutOrCutShort, 200u);
  EXPECT_EQ(outcome.faults.firstStatus, UA_STATUSCODE_BADNOCONTINUATIONPOINTS);
  EXPECT_EQ(outcome.lines, SequentialLines(unpaged));
  EXPECT_LE(server.nodeBrowses, 3 * 200u + 101u);
}

INSTANTIATE_TEST_SUITE_P(, WalkRefusals,
                         testing::Values(RefusalRow{"limit_not_named", 0},
                                         RefusalRow{"limit_named", 1}),
                         RowName());

// A server that names a limit on points and keeps to a lower one: a node
// refused within the named limit, while nothing else held a point, is left
// out; a server that names no limit teaches the walk its own, and every
// node gets its pages.
TEST(WalkNamedPointLimit, ARefusalWithinItIsTheServersLastWord) {
  Space space;
  for (UA_UInt32 paged = 1; paged <= 4; ++paged) {
    space[0].push_back({kObject, paged});
    for (UA_UInt32 leaf = 0; leaf < 4; ++leaf) space[paged].push_back({kMethod, 10 * paged + leaf});
  }
  for (const std::size_t named : {0u, 2u}) {
    MemoryServer server(space, Serving().PageSize(3).PointLimit(1));
    server.requestCap = 200;
    const Outcome outcome = RunWalk(server, WalkSettings().NamedPoints(named));
    EXPECT_EQ(outcome.lost, UA_STATUSCODE_GOOD);
    EXPECT_EQ(outcome.faults.nodesLeftOutOrCutShort, named == 0 ? 0u : 1u) << "named " << named;
    EXPECT_EQ(server.HeldPoints(), 0u);
  }
}

struct FinishRow {
  std::string name;
  Serving serving;
  std::size_t awaitsBefore;  // before Finish
};

void PrintTo(const FinishRow& row, std::ostream* out) { *out << row.name; }

class WalkFinish : public testing::TestWithParam<FinishRow> {};

// The service alone, with three long nodes and one Browse out at a time:
// Finish comes while requests are out, pages are due or nodes wait. From
// then on only points go back, every one the server still holds.
TEST_P(WalkFinish, GivesBackEveryPointAndSendsNothingElse) {
  const FinishRow& row = GetParam();
  Space space;
  for (UA_UInt32 node = 1; node <= 3; ++node)
    for (UA_UInt32 leaf = 1; leaf <= 6; ++leaf) space[node].push_back({kMethod, 10 * node + leaf});
  MemoryServer server(space, row.serving);
  BrowseService service(server, WalkSettings().NodesPerBrowse(1).InFlight(1).limits);
  const UA_NodeId nodes[] = {UA_NODEID_NUMERIC(0, 1), UA_NODEID_NUMERIC(0, 2),
                             UA_NODEID_NUMERIC(0, 3)};
  service.Browse({{&nodes[0], 0}, {&nodes[1], 1}, {&nodes[2], 2}}, false);
  for (std::size_t await = 0; await < row.awaitsBefore; ++await)
    ASSERT_EQ(service.Exchange(BrowseService::Wait::kAWhile), UA_STATUSCODE_GOOD);
  const std::size_t sentBefore = server.sent.size();
  EXPECT_EQ(service.Finish(), UA_STATUSCODE_GOOD);
  for (std::size_t index = sentBefore; index < server.sent.size(); ++index)
    EXPECT_EQ(server.sent[index].kind, Sent::kRelease) << "request " << index;
  EXPECT_EQ(server.HeldPoints(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    , WalkFinish,
    testing::Values(FinishRow{"a_browse_out", Serving().PageSize(2), 1},
                    FinishRow{"a_page_out_and_one_due", Serving().PageSize(2), 3},
                    FinishRow{"a_refusal_due", Serving().PageSize(2).PointLimit(1), 2}),
    RowName());

}  // namespace
