// The walk against what a peer sends that the walk must not lose or trust:
// a BrowseNext that fails after pages have come in, and reference targets
// that are not nodes of this server.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "walk_fixture.h"

namespace {

// --- A BrowseNext that fails ---

// Objects: Paged, After. Paged: V1..V10, four to a page; each V<k> holds
// the Method M<k>, so that what hangs below a page shows too.
constexpr std::size_t kPagedReferences = 10;
constexpr std::size_t kPageSize = 4;
constexpr UA_UInt32 kPaged = 1;

Space PagedSpace() {
  Space space{
      {0, {{kObject, kPaged, "Paged"}, {kObject, 2, "After"}}},
      {kPaged, {}},
      {2, {{kMethod, 3, "A"}}},
  };
  for (UA_UInt32 k = 1; k <= kPagedReferences; ++k) {
    space[kPaged].push_back({kVariable, 100 + k, "V" + std::to_string(k)});
    space[100 + k] = {{kMethod, 200 + k, "M" + std::to_string(k)}};
  }
  return space;
}

// The walk's settings here: requests of up to 100 nodes.
WalkSettings Settings() { return WalkSettings().NodesPerBrowse(100); }

// The walk's lines when Paged keeps its first `kept` references.
std::vector<std::string> PagedLines(std::size_t kept) {
  std::vector<std::string> lines{"0:Paged"};
  // Depth first: each variable is followed directly by its method. With `kept` 1 the list is
  // 0:Paged, 1:V1, 2:M1, 0:After, 1:A.
  for (std::size_t k = 1; k <= kept; ++k) {
    lines.push_back("1:V" + std::to_string(k));
    lines.push_back("2:M" + std::to_string(k));
  }
  lines.insert(lines.end(), {"0:After", "1:A"});
  return lines;
}

struct FailedPageCase {
  const char* name;
  PagingFault fault;          // of node kPaged
  std::size_t kept;           // references of Paged written
  std::size_t counted;        // answers counted as cut short
  UA_StatusCode firstStatus;  // as counted
  std::size_t browsesOfPaged;
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const FailedPageCase& row, std::ostream* out) { *out << row.name; }

class FailedPage : public testing::TestWithParam<FailedPageCase> {};

// The pages received stay, with everything below them; the point goes back
// while the server holds it; the answer is counted as cut short.
TEST_P(FailedPage, KeepsThePagesReceivedReleasesThePointAndCountsTheNode) {
  const FailedPageCase& c = GetParam();
  const Space space = PagedSpace();
  MemoryServer server(space, Serving().PageSize(kPageSize));
  server.pagingFault = std::make_unique<PagingFault>(c.fault);
  server.pagingFault->node = kPaged;
  const Outcome outcome = RunWalk(server, Settings());
  EXPECT_EQ(outcome.lost, UA_STATUSCODE_GOOD);
  EXPECT_EQ(outcome.lines, PagedLines(c.kept));
  EXPECT_EQ(outcome.faults.nodesLeftOutOrCutShort, c.counted);
  EXPECT_EQ(outcome.faults.firstStatus, c.firstStatus);
  EXPECT_EQ(server.HeldPoints(), 0u);
  EXPECT_EQ(server.releasesOfUnknownPoints, 0u);
  EXPECT_EQ(server.BrowsesOf(kPaged), c.browsesOfPaged);
}

// Pages that brought nothing new before the failure are dropped, as when
// paging that brings nothing new is given up.
TEST(Walk, AFailedPageAfterRepeatedPagesKeepsEachReferenceOnce) {
  const Space space = PagedSpace();
  MemoryServer server(space, Serving().PageSize(kPageSize));
  server.pagingFault = std::make_unique<PagingFault>(
      PagingFault{PagingFault::Kind::kResult, UA_STATUSCODE_BADINTERNALERROR, 1, false, kPaged});
  server.repeatedPages = 2;
  const Outcome outcome = RunWalk(server, Settings());
  EXPECT_EQ(outcome.lines, PagedLines(kPageSize));
  EXPECT_EQ(outcome.faults.nodesLeftOutOrCutShort, 1u);
  EXPECT_EQ(server.HeldPoints(), 0u);
}

using Kind = PagingFault::Kind;
constexpr std::size_t kFirstPage = kPageSize;
constexpr std::size_t kTwoPages = 2 * kPageSize;

// In the row with one result too few the response itself is Good and the server sends no bad
// status, so the expected BadUnexpectedError has to come from the client side. When the point is
// invalid again after the restart, the second attempt also gets only its first page, hence 4
// references kept and 2 browses.
INSTANTIATE_TEST_SUITE_P(
    Walk, FailedPage,
    testing::Values(
        FailedPageCase{"FirstNextBadInternalError",
                       {Kind::kResult, UA_STATUSCODE_BADINTERNALERROR, 1, false},
                       kFirstPage,
                       1,
                       UA_STATUSCODE_BADINTERNALERROR,
                       1},
        FailedPageCase{"SecondNextBadInternalError",
                       {Kind::kResult, UA_STATUSCODE_BADINTERNALERROR, 2, false},
                       kTwoPages,
                       1,
                       UA_STATUSCODE_BADINTERNALERROR,
                       1},
        FailedPageCase{"FirstNextBadNoContinuationPoints",
                       {Kind::kResult, UA_STATUSCODE_BADNOCONTINUATIONPOINTS, 1, false},
                       kFirstPage,
                       1,
                       UA_STATUSCODE_BADNOCONTINUATIONPOINTS,
                       1},
        FailedPageCase{"FirstNextBadUserAccessDenied",
                       {Kind::kResult, UA_STATUSCODE_BADUSERACCESSDENIED, 1, false},
                       kFirstPage,
                       1,
                       UA_STATUSCODE_BADUSERACCESSDENIED,
                       1},
        // The node starts afresh once and then gets every page.
        FailedPageCase{"PointInvalidOnceRestartsTheNode",
                       {Kind::kResult, UA_STATUSCODE_BADCONTINUATIONPOINTINVALID, 1, false},
                       kPagedReferences,
                       0,
                       UA_STATUSCODE_GOOD,
                       2},
        FailedPageCase{"PointInvalidAgainAfterTheRestartKeepsWhatItHas",
                       {Kind::kResult, UA_STATUSCODE_BADCONTINUATIONPOINTINVALID, 1, true},
                       kFirstPage,
                       1,
                       UA_STATUSCODE_BADCONTINUATIONPOINTINVALID,
                       2},
        FailedPageCase{"WholeBrowseNextFails",
                       {Kind::kServiceResult, UA_STATUSCODE_BADINTERNALERROR, 1, false},
                       kFirstPage,
                       1,
                       UA_STATUSCODE_BADINTERNALERROR,
                       1},
        FailedPageCase{"WholeSecondBrowseNextFails",
                       {Kind::kServiceResult, UA_STATUSCODE_BADINTERNALERROR, 2, false},
                       kTwoPages,
                       1,
                       UA_STATUSCODE_BADINTERNALERROR,
                       1},
        FailedPageCase{"BrowseNextResultsOneShort",
                       {Kind::kResultsOneShort, UA_STATUSCODE_GOOD, 1, false},
                       kFirstPage,
                       1,
                       UA_STATUSCODE_BADUNEXPECTEDERROR,
                       1},
        FailedPageCase{"BrowseNextNotSent",
                       {Kind::kSendFails, UA_STATUSCODE_BADOUTOFMEMORY, 1, false},
                       kFirstPage,
                       1,
                       UA_STATUSCODE_BADOUTOFMEMORY,
                       1}),
    [](const testing::TestParamInfo<FailedPageCase>& row) { return row.param.name; });

// --- Targets on other servers, and targets named by namespace URI ---

UA_ExpandedNodeId& Id(const SentTarget& target) { return **target; }

SentTarget OnServer(const UA_NodeId& node, UA_UInt32 serverIndex) {
  SentTarget target = SendAs(node);
  Id(target).serverIndex = serverIndex;
  return target;
}

// As the stack decodes a URI it could not resolve: namespace index 0.
SentTarget ByUri(const UA_NodeId& node, const char* uri) {
  SentTarget target = SendAs(node);
  Id(target).nodeId.namespaceIndex = 0;
  Id(target).namespaceUri = UA_STRING_ALLOC(uri);
  return target;
}

// An empty URI decodes to a length of 0 and the empty-array sentinel.
SentTarget ByEmptyUri(const UA_NodeId& node) {
  SentTarget target = ByUri(node, "");
  UA_String_clear(&Id(target).namespaceUri);
  Id(target).namespaceUri.data = static_cast<UA_Byte*>(UA_EMPTY_ARRAY_SENTINEL);
  return target;
}

// Sets the first field and the last byte, so an id that lost either end on its way through the
// walk would no longer match in Find.
UA_Guid SomeGuid() {
  UA_Guid guid;
  UA_Guid_init(&guid);
  guid.data1 = 0xC0FFEE;
  guid.data4[7] = 0x42;
  return guid;
}

struct TargetCase {
  const char* name;
  std::function<SentTarget()> make;
  bool entered;
};

void PrintTo(const TargetCase& row, std::ostream* out) { *out << row.name; }

class TargetKind : public testing::TestWithParam<TargetCase> {};

// Objects: Near (which takes a second round trip, so that Holder's answer is
// looked through ahead of time), Holder, After. Holder: one Object whose
// target is of the kind under test; a node with that NodeId exists here and
// holds the Method "Inside". Its line is written either way; only a target
// on this server is browsed.
TEST_P(TargetKind, IsWrittenAndEnteredOnlyOnThisServer) {
  const TargetCase& c = GetParam();
  const SentTarget target = c.make();
  constexpr UA_UInt32 kTargetNode = 50;
  const Space space{
      {0, {{kObject, 1, "Near"}, {kObject, 3, "Holder"}, {kObject, 4, "After"}}},
      {1, {{kObject, 2, "Nearer"}}},
      {2, {}},
      {3, {{kObject, kTargetNode, "Target", target}}},
      {4, {}},
      {kTargetNode, {{kMethod, 99, "Inside"}}},
  };
  MemoryServer server(space, Serving());
  server.Name(kTargetNode, Id(target).nodeId);
  const Outcome outcome = RunWalk(server, Settings());
  std::vector<std::string> expected{"0:Near", "1:Nearer", "0:Holder", "1:Target"};
  if (c.entered) expected.push_back("2:Inside");
  expected.push_back("0:After");
  EXPECT_EQ(outcome.lost, UA_STATUSCODE_GOOD);
  EXPECT_EQ(outcome.lines, expected);
  EXPECT_EQ(server.BrowsesOf(server.Find(Id(target).nodeId)), c.entered ? 1u : 0u);
  EXPECT_EQ(outcome.faults.nodesLeftOutOrCutShort, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Walk, TargetKind,
    testing::Values(
        TargetCase{"NumericHere", [] { return SendAs(UA_NODEID_NUMERIC(1, 50)); }, true},
        TargetCase{"Guid", [] { return SendAs(UA_NODEID_GUID(1, SomeGuid())); }, true},
        TargetCase{"Opaque",
                   [] {
                     UA_NodeId id = UA_NODEID_BYTESTRING(1, const_cast<char*>("\x01\xff"));
                     return SendAs(id);
                   },
                   true},
        TargetCase{
            "OddString",
            [] { return SendAs(UA_NODEID_STRING(1, const_cast<char*>("a\r\n\x1b]0;t\x07"))); },
            true},
        TargetCase{"EmptyString", [] { return SendAs(UA_NODEID_STRING(1, const_cast<char*>(""))); },
                   true},
        TargetCase{"UnknownNamespaceIndex", [] { return SendAs(UA_NODEID_NUMERIC(77, 50)); }, true},
        TargetCase{"OtherServer", [] { return OnServer(UA_NODEID_NUMERIC(1, 50), 1); }, false},
        TargetCase{"LastServerIndex", [] { return OnServer(UA_NODEID_NUMERIC(1, 50), 0xFFFFFFFF); },
                   false},
        TargetCase{"UriNotInTheNamespaceArray",
                   [] { return ByUri(UA_NODEID_NUMERIC(1, 50), "urn:elsewhere"); }, false},
        TargetCase{"EmptyUri", [] { return ByEmptyUri(UA_NODEID_NUMERIC(1, 50)); }, false},
        TargetCase{"UriOnOtherServer",
                   [] {
                     SentTarget target = ByUri(UA_NODEID_NUMERIC(1, 50), "urn:elsewhere");
                     Id(target).serverIndex = 2;
                     return target;
                   },
                   false}),
    [](const testing::TestParamInfo<TargetCase>& row) { return row.param.name; });

}  // namespace
