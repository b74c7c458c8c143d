// The walk against what a peer sends that the walk must not lose or trust:
// a BrowseNext that fails after pages have come in, and reference targets
// that are not nodes of this server. A server in memory answers by NodeId of
// any kind and fails the paging of one node on demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client/walk/walk.h"

namespace {

using TargetId = std::shared_ptr<ScopedRecord<UA_ExpandedNodeId>>;

TargetId Target(const UA_NodeId& node) {
  auto target = std::make_shared<ScopedRecord<UA_ExpandedNodeId>>(UA_TYPES_EXPANDEDNODEID);
  UA_NodeId_copy(&node, &(*target)->nodeId);
  return target;
}

struct Reference {
  UA_NodeClass nodeClass;
  std::string name;
  TargetId target;
};

struct Node {
  TargetId id;  // only its NodeId part is used
  std::vector<Reference> references;
};

// How the server fails the paging of one node: its BrowseNext for page
// `page` (1 is the first BrowseNext) once, or with `always` that one and
// every later one, each time it is asked.
struct PagingFault {
  enum class Kind { kResult, kServiceResult, kResultsOneShort, kSendFails };
  Kind kind;
  UA_StatusCode status;
  std::size_t page;
  bool always;
};

// Far more requests than any walk here needs: a walk that does not end is
// cut off as on a lost connection.
constexpr std::size_t kRequestBound = 500;

class PagingServer : public BrowseTransport {
 public:
  PagingServer(std::vector<Node> space, std::size_t pageSize)
      : space_(std::move(space)), browses_(space_.size(), 0), pageSize_(pageSize) {}

  UA_StatusCode Browse(const std::vector<const UA_NodeId*>& nodes, Ticket ticket) override {
    Pending pending{ticket, false, false, {}, {}};
    for (const UA_NodeId* node : nodes) pending.nodes.push_back(Find(*node));
    pending_.push_back(std::move(pending));
    return UA_STATUSCODE_GOOD;
  }

  UA_StatusCode Next(const std::vector<const UA_ByteString*>& points, bool release,
                     Ticket ticket) override {
    Pending pending{ticket, true, release, {}, {}};
    for (const UA_ByteString* point : points)
      pending.points.emplace_back(reinterpret_cast<const char*>(point->data), point->length);
    if (!release && fault && fault->kind == PagingFault::Kind::kSendFails && Faulted(pending)) {
      ++faultsMade_;
      return fault->status;
    }
    pending_.push_back(std::move(pending));
    return UA_STATUSCODE_GOOD;
  }

  UA_StatusCode Pump(std::deque<BrowseReply>& replies, Wait wait) override {
    if (wait == Wait::kNo || pending_.empty()) return UA_STATUSCODE_GOOD;
    Pending request = std::move(pending_.front());
    pending_.pop_front();
    replies.push_back(Answer(request));
    return UA_STATUSCODE_GOOD;
  }

  UA_StatusCode LostConnection(UA_StatusCode status) override {
    return status == UA_STATUSCODE_BADTIMEOUT ? status : UA_STATUSCODE_GOOD;
  }

  std::size_t BrowsesOf(const UA_NodeId& node) const {
    const std::ptrdiff_t index = Find(node);
    return index < 0 ? 0 : browses_[static_cast<std::size_t>(index)];
  }
  std::size_t HeldPoints() const { return points_.size(); }

  const UA_NodeId* faultNode = nullptr;
  std::unique_ptr<PagingFault> fault;
  // BrowseNexts answered with the page before again, and a fresh point.
  std::size_t repeatedPages = 0;
  std::size_t releasesOfUnknownPoints = 0;

 private:
  struct Pending {
    Ticket ticket;
    bool next;
    bool release;
    std::vector<std::ptrdiff_t> nodes;
    std::vector<std::string> points;
  };
  struct Point {
    std::size_t node;
    std::size_t offset;
    std::size_t page;  // the BrowseNext page it asks for, from 1
  };

  std::ptrdiff_t Find(const UA_NodeId& node) const {
    for (std::size_t i = 0; i < space_.size(); ++i)
      if (UA_NodeId_equal(&(*space_[i].id)->nodeId, &node)) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }

  bool FaultedPoint(const Point& point) const {
    return faultNode && UA_NodeId_equal(&(*space_[point.node].id)->nodeId, faultNode) &&
           (fault->always ? point.page >= fault->page
                          : point.page == fault->page && faultsMade_ == 0);
  }

  bool Faulted(const Pending& request) const {
    return std::any_of(request.points.begin(), request.points.end(), [this](const std::string& p) {
      const auto found = points_.find(p);
      return found != points_.end() && FaultedPoint(found->second);
    });
  }

  BrowseReply Answer(const Pending& request) {
    if (++requests_ > kRequestBound) return Reply(request, UA_STATUSCODE_BADTIMEOUT, {});
    std::vector<UA_BrowseResult> results;
    if (request.next && !request.release && fault && Faulted(request)) {
      if (fault->kind == PagingFault::Kind::kServiceResult) {
        ++faultsMade_;
        return Reply(request, fault->status, {});
      }
      if (fault->kind == PagingFault::Kind::kResultsOneShort) {
        ++faultsMade_;
        results.resize(request.points.size() - 1, Result(UA_STATUSCODE_GOOD));
        return Reply(request, UA_STATUSCODE_GOOD, results);
      }
    }
    if (request.next) {
      for (const std::string& point : request.points)
        results.push_back(NextPage(point, request.release));
    } else {
      for (const std::ptrdiff_t node : request.nodes) results.push_back(BrowseNode(node));
    }
    return Reply(request, UA_STATUSCODE_GOOD, results);
  }

  static BrowseReply Reply(const Pending& request, UA_StatusCode status,
                           const std::vector<UA_BrowseResult>& results) {
    std::size_t size = results.size();
    auto* array =
        static_cast<UA_BrowseResult*>(UA_Array_new(size, &UA_TYPES[UA_TYPES_BROWSERESULT]));
    std::copy(results.begin(), results.end(), array);
    return {request.ticket, status, BrowseResults::TakeOver(array, size, UA_TYPES_BROWSERESULT)};
  }

  static UA_BrowseResult Result(UA_StatusCode status) {
    UA_BrowseResult result;
    UA_BrowseResult_init(&result);
    result.statusCode = status;
    return result;
  }

  UA_BrowseResult BrowseNode(std::ptrdiff_t node) {
    if (node < 0) return Result(UA_STATUSCODE_BADNODEIDUNKNOWN);
    ++browses_[static_cast<std::size_t>(node)];
    return Page(static_cast<std::size_t>(node), 0, 1);
  }

  // A failed page leaves the point held, as a server that failed to read
  // the next page would; BadContinuationPointInvalid says it holds it no
  // longer.
  UA_BrowseResult NextPage(const std::string& token, bool release) {
    const auto found = points_.find(token);
    if (found == points_.end()) {
      if (release) ++releasesOfUnknownPoints;
      return Result(UA_STATUSCODE_BADCONTINUATIONPOINTINVALID);
    }
    const Point point = found->second;
    if (release) {
      points_.erase(found);
      return Result(UA_STATUSCODE_GOOD);
    }
    if (repeatedPages > 0 && point.offset >= pageSize_) {
      --repeatedPages;
      points_.erase(found);
      return Page(point.node, point.offset - pageSize_, point.page);
    }
    if (fault && fault->kind == PagingFault::Kind::kResult && FaultedPoint(point)) {
      ++faultsMade_;
      if (fault->status == UA_STATUSCODE_BADCONTINUATIONPOINTINVALID) points_.erase(found);
      return Result(fault->status);
    }
    points_.erase(found);
    return Page(point.node, point.offset, point.page + 1);
  }

  UA_BrowseResult Page(std::size_t node, std::size_t offset, std::size_t nextPage) {
    const std::vector<Reference>& references = space_[node].references;
    const std::size_t count = std::min(references.size() - offset, pageSize_);
    UA_BrowseResult result = Result(UA_STATUSCODE_GOOD);
    result.references = static_cast<UA_ReferenceDescription*>(
        UA_Array_new(count, &UA_TYPES[UA_TYPES_REFERENCEDESCRIPTION]));
    result.referencesSize = count;
    for (std::size_t i = 0; i < count; ++i) {
      const Reference& from = references[offset + i];
      UA_ReferenceDescription& to = result.references[i];
      to.nodeClass = from.nodeClass;
      to.displayName.text = UA_STRING_ALLOC(from.name.c_str());
      UA_ExpandedNodeId_copy(from.target->get(), &to.nodeId);
    }
    if (offset + count < references.size()) {
      const std::string token = std::to_string(++made_);
      points_[token] = {node, offset + count, nextPage};
      UA_ByteString_allocBuffer(&result.continuationPoint, token.size());
      std::copy(token.begin(), token.end(), result.continuationPoint.data);
    }
    return result;
  }

  std::vector<Node> space_;
  std::vector<std::size_t> browses_;
  std::size_t pageSize_;
  std::deque<Pending> pending_;
  std::map<std::string, Point> points_;
  std::size_t made_ = 0;
  std::size_t requests_ = 0;
  std::size_t faultsMade_ = 0;
};

constexpr BrowseLimits kLimits{100, 0, 3, 50000};
constexpr AnswerBudget kBudget = kAnswerBudget;

struct Outcome {
  std::vector<std::string> lines;
  UA_StatusCode lost;
  WalkFaults faults;
};

Outcome RunWalk(PagingServer& server, const UA_NodeId& start) {
  Walk walk(server, kLimits, kBudget, start, 0);
  Outcome outcome;
  outcome.lost = walk.Run([&](std::int32_t depth, const UA_ReferenceDescription& reference) {
    outcome.lines.push_back(
        std::to_string(depth) + ":" +
        std::string(reinterpret_cast<const char*>(reference.displayName.text.data),
                    reference.displayName.text.length));
  });
  outcome.faults = walk.Faults();
  return outcome;
}

const UA_NodeId kRoot = UA_NODEID_NUMERIC(1, 0);

// --- A BrowseNext that fails ---

// Objects: Paged, After. Paged: V1..V10, four to a page; each V<k> holds
// the Method M<k>, so that what hangs below a page shows too.
constexpr std::size_t kPagedReferences = 10;
constexpr std::size_t kPageSize = 4;
const UA_NodeId kPaged = UA_NODEID_NUMERIC(1, 1);

std::vector<Node> PagedSpace() {
  const UA_NodeId after = UA_NODEID_NUMERIC(1, 2);
  std::vector<Node> space{
      {Target(kRoot),
       {{UA_NODECLASS_OBJECT, "Paged", Target(kPaged)},
        {UA_NODECLASS_OBJECT, "After", Target(after)}}},
      {Target(kPaged), {}},
      {Target(after), {{UA_NODECLASS_METHOD, "A", Target(UA_NODEID_NUMERIC(1, 3))}}},
  };
  for (UA_UInt32 k = 1; k <= kPagedReferences; ++k) {
    const UA_NodeId variable = UA_NODEID_NUMERIC(1, 100 + k);
    space[1].references.push_back(
        {UA_NODECLASS_VARIABLE, "V" + std::to_string(k), Target(variable)});
    space.push_back(
        {Target(variable),
         {{UA_NODECLASS_METHOD, "M" + std::to_string(k), Target(UA_NODEID_NUMERIC(1, 200 + k))}}});
  }
  return space;
}

// The walk's lines when Paged keeps its first `kept` references.
std::vector<std::string> PagedLines(std::size_t kept) {
  std::vector<std::string> lines{"0:Paged"};
  for (std::size_t k = 1; k <= kept; ++k) {
    lines.push_back("1:V" + std::to_string(k));
    lines.push_back("2:M" + std::to_string(k));
  }
  lines.insert(lines.end(), {"0:After", "1:A"});
  return lines;
}

struct FailedPageCase {
  const char* name;
  PagingFault fault;
  std::size_t kept;           // references of Paged written
  std::size_t counted;        // answers counted as cut short
  UA_StatusCode firstStatus;  // as counted
  std::size_t browsesOfPaged;
};

void PrintTo(const FailedPageCase& row, std::ostream* out) { *out << row.name; }

class FailedPage : public testing::TestWithParam<FailedPageCase> {};

// The pages received stay, with everything below them; the point goes back
// while the server holds it; the answer is counted as cut short.
TEST_P(FailedPage, KeepsThePagesReceivedReleasesThePointAndCountsTheNode) {
  const FailedPageCase& c = GetParam();
  PagingServer server(PagedSpace(), kPageSize);
  server.faultNode = &kPaged;
  server.fault = std::make_unique<PagingFault>(c.fault);
  const Outcome outcome = RunWalk(server, kRoot);
  EXPECT_EQ(outcome.lost, UA_STATUSCODE_GOOD);
  EXPECT_EQ(outcome.lines, PagedLines(c.kept));
  EXPECT_EQ(outcome.faults.nodesLeftOut, c.counted);
  EXPECT_EQ(outcome.faults.firstStatus, c.firstStatus);
  EXPECT_EQ(server.HeldPoints(), 0u);
  EXPECT_EQ(server.releasesOfUnknownPoints, 0u);
  EXPECT_EQ(server.BrowsesOf(kPaged), c.browsesOfPaged);
}

// Pages that brought nothing new before the failure are dropped, as when
// paging that brings nothing new is given up.
TEST(Walk, AFailedPageAfterRepeatedPagesKeepsEachReferenceOnce) {
  PagingServer server(PagedSpace(), kPageSize);
  server.faultNode = &kPaged;
  server.fault = std::make_unique<PagingFault>(
      PagingFault{PagingFault::Kind::kResult, UA_STATUSCODE_BADINTERNALERROR, 1, false});
  server.repeatedPages = 2;
  const Outcome outcome = RunWalk(server, kRoot);
  EXPECT_EQ(outcome.lines, PagedLines(kPageSize));
  EXPECT_EQ(outcome.faults.nodesLeftOut, 1u);
  EXPECT_EQ(server.HeldPoints(), 0u);
}

using Kind = PagingFault::Kind;
constexpr std::size_t kFirstPage = kPageSize;
constexpr std::size_t kTwoPages = 2 * kPageSize;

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

UA_ExpandedNodeId& Id(const TargetId& target) { return **target; }

TargetId OnServer(const UA_NodeId& node, UA_UInt32 serverIndex) {
  TargetId target = Target(node);
  Id(target).serverIndex = serverIndex;
  return target;
}

// As the stack decodes a URI it could not resolve: namespace index 0.
TargetId ByUri(const UA_NodeId& node, const char* uri) {
  TargetId target = Target(node);
  Id(target).nodeId.namespaceIndex = 0;
  Id(target).namespaceUri = UA_STRING_ALLOC(uri);
  return target;
}

// An empty URI decodes to a length of 0 and the empty-array sentinel.
TargetId ByEmptyUri(const UA_NodeId& node) {
  TargetId target = ByUri(node, "");
  UA_String_clear(&Id(target).namespaceUri);
  Id(target).namespaceUri.data = static_cast<UA_Byte*>(UA_EMPTY_ARRAY_SENTINEL);
  return target;
}

UA_Guid SomeGuid() {
  UA_Guid guid;
  UA_Guid_init(&guid);
  guid.data1 = 0xC0FFEE;
  guid.data4[7] = 0x42;
  return guid;
}

struct TargetCase {
  const char* name;
  std::function<TargetId()> make;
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
  const TargetId target = c.make();
  const UA_NodeId near = UA_NODEID_NUMERIC(1, 1);
  const UA_NodeId nearer = UA_NODEID_NUMERIC(1, 2);
  const UA_NodeId holder = UA_NODEID_NUMERIC(1, 3);
  const UA_NodeId after = UA_NODEID_NUMERIC(1, 4);
  std::vector<Node> space{
      {Target(kRoot),
       {{UA_NODECLASS_OBJECT, "Near", Target(near)},
        {UA_NODECLASS_OBJECT, "Holder", Target(holder)},
        {UA_NODECLASS_OBJECT, "After", Target(after)}}},
      {Target(near), {{UA_NODECLASS_OBJECT, "Nearer", Target(nearer)}}},
      {Target(nearer), {}},
      {Target(holder), {{UA_NODECLASS_OBJECT, "Target", target}}},
      {Target(after), {}},
      {target, {{UA_NODECLASS_METHOD, "Inside", Target(UA_NODEID_NUMERIC(1, 99))}}},
  };
  PagingServer server(std::move(space), 1000);
  const Outcome outcome = RunWalk(server, kRoot);
  std::vector<std::string> expected{"0:Near", "1:Nearer", "0:Holder", "1:Target"};
  if (c.entered) expected.push_back("2:Inside");
  expected.push_back("0:After");
  EXPECT_EQ(outcome.lost, UA_STATUSCODE_GOOD);
  EXPECT_EQ(outcome.lines, expected);
  EXPECT_EQ(server.BrowsesOf(Id(target).nodeId), c.entered ? 1u : 0u);
  EXPECT_EQ(outcome.faults.nodesLeftOut, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Walk, TargetKind,
    testing::Values(
        TargetCase{"NumericHere", [] { return Target(UA_NODEID_NUMERIC(1, 50)); }, true},
        TargetCase{"Guid", [] { return Target(UA_NODEID_GUID(1, SomeGuid())); }, true},
        TargetCase{"Opaque",
                   [] {
                     UA_NodeId id = UA_NODEID_BYTESTRING(1, const_cast<char*>("\x01\xff"));
                     return Target(id);
                   },
                   true},
        TargetCase{
            "OddString",
            [] { return Target(UA_NODEID_STRING(1, const_cast<char*>("a\r\n\x1b]0;t\x07"))); },
            true},
        TargetCase{"EmptyString", [] { return Target(UA_NODEID_STRING(1, const_cast<char*>(""))); },
                   true},
        TargetCase{"UnknownNamespaceIndex", [] { return Target(UA_NODEID_NUMERIC(77, 50)); }, true},
        TargetCase{"OtherServer", [] { return OnServer(UA_NODEID_NUMERIC(1, 50), 1); }, false},
        TargetCase{"LastServerIndex", [] { return OnServer(UA_NODEID_NUMERIC(1, 50), 0xFFFFFFFF); },
                   false},
        TargetCase{"UriNotInTheNamespaceArray",
                   [] { return ByUri(UA_NODEID_NUMERIC(1, 50), "urn:elsewhere"); }, false},
        TargetCase{"EmptyUri", [] { return ByEmptyUri(UA_NODEID_NUMERIC(1, 50)); }, false},
        TargetCase{"UriOnOtherServer",
                   [] {
                     TargetId target = ByUri(UA_NODEID_NUMERIC(1, 50), "urn:elsewhere");
                     Id(target).serverIndex = 2;
                     return target;
                   },
                   false}),
    [](const testing::TestParamInfo<TargetCase>& row) { return row.param.name; });

}  // namespace
