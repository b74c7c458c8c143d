// The walk's lines: whatever the limits, the order one request per node
// would give, within what the server allows.
#include <gtest/gtest.h>

#include "walk_fixture.h"

namespace {

// A tree whose nodes also lead back to their parents, and to themselves.
Space PagedTree() {
  // Starts from the 121 nodes of a tree five levels deep. The loop adds one reference to each of
  // nodes 0 to 12, the top three levels (1 + 3 + 9), after the children they already have. Integer
  // division finds the parent: node 12 gives 11 / 3 = 3, and node 0, which has none, points at
  // itself.
  Space space = Tree(4, 3);
  for (UA_UInt32 node = 0; node < 13; ++node)
    space[node].push_back({kObject, node == 0 ? 0 : (node - 1) / 3});
  return space;
}

struct OrderRow {
  std::string name;
  // A pointer rather than a built Space, so a row stays small and the nodes are made only when its
  // test runs.
  Space (*space)();
  Serving serving;
  WalkSettings setup;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be shown as
// raw bytes.
void PrintTo(const OrderRow& row, std::ostream* out) { *out << row.name; }

// Crosses every set of limits with both spaces, so a row added to the table gives two tests, such
// as tangled_plain and paged_tree_plain.
std::vector<OrderRow> OrderRows() {
  struct Limits {
    const char* name;
    Serving serving;
    WalkSettings setup;
  };
  // Serving is what the server enforces, WalkSettings what the walk is told. Where the two differ,
  // as in the unnamed rows, the walk has to cope with a limit it was not given.
  const Limits limits[] = {
      {"plain", Serving(), WalkSettings()},
      {"one_node_per_request", Serving(), WalkSettings().NodesPerBrowse(1)},
      {"one_request_in_flight", Serving(), WalkSettings().InFlight(1)},
      {"no_look_ahead_no_reuse", Serving(), WalkSettings().ReferencesAhead(0).ReusedReferences(0)},
      {"tiny_budget", Serving(),
       WalkSettings().NodesPerBrowse(2).InFlight(2).ReferencesAhead(3).ReusedReferences(2)},
      {"one_reference_per_page_one_point_named", Serving().PageSize(1).PointLimit(1),
       WalkSettings().NamedPoints(1)},
      {"one_reference_per_page_one_point_unnamed", Serving().PageSize(1).PointLimit(1),
       WalkSettings()},
      {"two_per_page_three_points_tiny_budget", Serving().PageSize(2).PointLimit(3),
       WalkSettings().NodesPerBrowse(4).NamedPoints(3).ReferencesAhead(5).ReusedReferences(3)},
      {"server_takes_4_nodes_unnamed", Serving().PageSize(2).PointLimit(2).NodesPerBrowse(4),
       WalkSettings()},
      {"server_takes_1_node_one_point", Serving().PageSize(1).PointLimit(1).NodesPerBrowse(1),
       WalkSettings()},
      // The tiniest limits, with the one point taken back as open62541 does;
      // named by the server or only enforced.
      {"tiniest_taken_back_named",
       Serving().PageSize(1).PointLimit(1).NodesPerBrowse(1).TakesBack(),
       WalkSettings().NodesPerBrowse(1).NamedPoints(1)},
      {"tiniest_taken_back_unnamed",
       Serving().PageSize(1).PointLimit(1).NodesPerBrowse(1).TakesBack(), WalkSettings()},
      {"many_small_requests_in_flight", Serving(), WalkSettings().NodesPerBrowse(2).InFlight(50)},
      {"many_small_requests_in_flight_one_point", Serving().PageSize(1).PointLimit(1),
       WalkSettings().NodesPerBrowse(2).NamedPoints(1).InFlight(50)},
      {"points_taken_back_unnamed", Serving().PageSize(1).PointLimit(4).TakesBack(),
       WalkSettings().NodesPerBrowse(2).InFlight(50)},
      {"points_taken_back_named", Serving().PageSize(1).PointLimit(4).TakesBack(),
       WalkSettings().NodesPerBrowse(2).NamedPoints(4).InFlight(50)},
  };
  std::vector<OrderRow> rows;
  // Only the first element spells out std::pair: the list's type is deduced from it, and the
  // second converts to that type.
  for (const auto& [spaceName, space] :
       {std::pair{"tangled", &Tangled}, {"paged_tree", &PagedTree}})
    for (const Limits& row : limits)
      rows.push_back({std::string(spaceName) + "_" + row.name, space, row.serving, row.setup});
  return rows;
}

class WalkOrder : public testing::TestWithParam<OrderRow> {};

TEST_P(WalkOrder, LinesEqualTheSequentialWalkWithinTheServersLimits) {
  const OrderRow& row = GetParam();
  const Space space = row.space();
  MemoryServer server(space, row.serving);
  const Outcome outcome = RunWalk(server, row.setup);
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  EXPECT_EQ(outcome.lost, UA_STATUSCODE_GOOD);
  // Refused or withdrawn points must be recovered from, not counted as faults, even in the tiniest
  // rows.
  EXPECT_EQ(outcome.faults.nodesLeftOutOrCutShort, 0u);
  EXPECT_EQ(server.HeldPoints(), 0u);
  EXPECT_LE(server.mostPointsHeld, row.serving.pointLimit);
  // Checked against the walk's own setting, not the server's limit, which some rows leave unnamed.
  EXPECT_LE(server.mostNodesPerRequest, row.setup.limits.nodesPerBrowse);
  // With a BrowseNext and a release.
  EXPECT_LE(server.mostInFlight, row.setup.limits.requestsInFlight + 2);
}

INSTANTIATE_TEST_SUITE_P(, WalkOrder, testing::ValuesIn(OrderRows()), RowName());

TEST(WalkRequests, ATreeTakesOneBrowsePerLevel) {
  const Space space = Tree(5, 3);  // 1 + 3 + ... + 243 nodes on six levels
  MemoryServer server(space, Serving());
  const Outcome outcome = RunWalk(server);
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  // One answer names the whole next level, so this also needs the widest level, 243 nodes, to fit
  // in one request under the default settings.
  EXPECT_EQ(server.browseRequests, 6u);
  // 1 + 3 + 9 + 27 + 81 + 243 = 364: each node is asked once, leaves included.
  EXPECT_EQ(server.nodeBrowses, 364u);
}

}  // namespace
