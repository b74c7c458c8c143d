// The walk's request sizes from the server's two limits, and a walk that
// keeps within them.
#include "client/browse/browse_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read_response.h"
#include "walk_fixture.h"

namespace {

struct LimitsRow {
  std::string name;
  std::vector<ResultMaker> results;
  UA_StatusCode serviceResult;
  std::size_t nodesPerBrowse;
  std::size_t continuationPoints;
};

class LimitsFromServer : public testing::TestWithParam<LimitsRow> {};

TEST_P(LimitsFromServer, KeepOurSizesWithinTheServersLimits) {
  const LimitsRow& row = GetParam();
  const auto response = ReadResponseOf(row.results, row.serviceResult);
  const BrowseLimits limits = BrowseLimitsFrom(*response);
  EXPECT_EQ(limits.nodesPerBrowse, row.nodesPerBrowse);
  EXPECT_EQ(limits.continuationPoints, row.continuationPoints);
  EXPECT_EQ(limits.requestsInFlight, kOwnLimits.requestsInFlight);
  EXPECT_EQ(limits.pagesPerNode, kOwnLimits.pagesPerNode);
}

ResultMaker UInt32(UA_UInt32 value, UA_StatusCode status = UA_STATUSCODE_GOOD) {
  return ValueResult(value, UA_TYPES_UINT32, status);
}

constexpr std::size_t kOurs = kOwnLimits.nodesPerBrowse;
const UA_StatusCode kReadIsGood = UA_STATUSCODE_GOOD;

INSTANTIATE_TEST_SUITE_P(
    , LimitsFromServer,
    testing::Values(
        LimitsRow{"BothNamed", {UInt32(7), UInt32(5)}, kReadIsGood, 7, 5},
        LimitsRow{"NodesAboveOursKeepOurs", {UInt32(5000), UInt32(5)}, kReadIsGood, kOurs, 5},
        LimitsRow{"NodesJustBelowOurs", {UInt32(kOurs - 1), UInt32(0)}, kReadIsGood, kOurs - 1, 0},
        LimitsRow{"ZeroMeansNoLimit", {UInt32(0), UInt32(0)}, kReadIsGood, kOurs, 0},
        LimitsRow{"UInt16Values",
                  {ValueResult(UA_UInt16{3}, UA_TYPES_UINT16),
                   ValueResult(UA_UInt16{4}, UA_TYPES_UINT16)},
                  kReadIsGood,
                  3,
                  4},
        LimitsRow{"ResultNotGood",
                  {UInt32(7, UA_STATUSCODE_BADNOTREADABLE), UInt32(5)},
                  kReadIsGood,
                  kOurs,
                  5},
        LimitsRow{"NoValue",
                  {NoResult, StatusResult(UA_STATUSCODE_BADNODEIDUNKNOWN)},
                  kReadIsGood,
                  kOurs,
                  0},
        LimitsRow{
            "OtherType",
            {ValueResult(UA_Double{7}, UA_TYPES_DOUBLE), ValueResult(UA_Int32{5}, UA_TYPES_INT32)},
            kReadIsGood,
            kOurs,
            0},
        LimitsRow{"ReadFailed", {UInt32(7), UInt32(5)}, UA_STATUSCODE_BADTIMEOUT, kOurs, 0},
        LimitsRow{"OneResultShort", {UInt32(7)}, kReadIsGood, kOurs, 0}),
    RowName());

// A server that names its limits: the walk learns them from its read while
// the start node is browsed, and no Browse sent after exceeds
// MaxNodesPerBrowse (the server would refuse it, and the split would only
// hide it at the cost of round trips), nor does a Browse of refused nodes
// exceed the continuation points the server grants.
TEST_F(LimitsFromServer, NoRequestExceedsThem) {
  const Space space = Tree(3, 12);
  constexpr UA_UInt32 kMaxNodes = 7;
  constexpr UA_UInt32 kMaxPoints = 3;
  MemoryServer server(space,
                      Serving().NodesPerBrowse(kMaxNodes).PointLimit(kMaxPoints).PageSize(4));
  WalkUnderTest walk(server, WalkSettings().NodesPerBrowse(1).InFlight(1));
  const auto response = ReadResponseOf({UInt32(kMaxNodes), UInt32(kMaxPoints)});
  const Outcome& outcome = walk.Run([&](BrowseLimits* limits) {
    *limits = BrowseLimitsFrom(*response);
    return true;
  });
  EXPECT_EQ(outcome.lines, SequentialLines(space));
  EXPECT_EQ(outcome.faults.nodesLeftOutOrCutShort, 0u);
  EXPECT_LE(server.mostNodesPerRequest, kMaxNodes);
  for (const Sent& sent : server.sent) EXPECT_NE(sent.kind, Sent::kRejected);
  EXPECT_GT(server.mostNodesPerRequest, 1u);
  EXPECT_GT(server.refusals, 0u);
  EXPECT_LE(server.largestRetry, kMaxPoints);
}

}  // namespace
