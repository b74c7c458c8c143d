/*
 * Queues the walk's Browse and BrowseNext requests in memory and builds their replies only when
 * the walk pumps for them, so a test decides how many are out at once. Browse and Next number each
 * request and pass it to Enqueue; Pump hands queued ones to Answer, which tries faults first and
 * then serves pages through Page. Continuation points live in one map shared by serving, releasing
 * and taking back. WalkUnderTest reports each line to Reach, which keeps the look-ahead counts.
 * SequentialLines computes lines for a Space by plain recursion, in the same format, so the two
 * can be compared.
 */
#include "walk_fixture.h"

#include <algorithm>

namespace {

// The copy is shallow: references and continuation points of each result pass to the new array,
// which TakeOver receives. The results must therefore not be cleared or put in a second reply
// afterwards.
BrowseReply Reply(Ticket ticket, UA_StatusCode status,
                  const std::vector<UA_BrowseResult>& results) {
  std::size_t size = results.size();
  auto* array = static_cast<UA_BrowseResult*>(UA_Array_new(size, &UA_TYPES[UA_TYPES_BROWSERESULT]));
  std::copy(results.begin(), results.end(), array);
  return {ticket, status, BrowseResults::TakeOver(array, size, UA_TYPES_BROWSERESULT)};
}

// With a good status this is simply an empty result, which Page fills in and the faults use as
// padding. It holds no heap memory, so a vector may repeat it.
UA_BrowseResult Failed(UA_StatusCode status) {
  UA_BrowseResult result;
  UA_BrowseResult_init(&result);
  result.statusCode = status;
  return result;
}

// The walk enters Objects and Variables.
bool Entered(UA_NodeClass nodeClass) { return nodeClass == kObject || nodeClass == kVariable; }

// Recurses depth first, with the nodes from the start down to the current one in path. A node
// without an entry in the space adds no lines of its own.
void Sequential(const Space& space, UA_UInt32 node, std::int32_t depth,
                std::vector<UA_UInt32>& path, std::vector<std::string>& lines) {
  const auto found = space.find(node);
  if (found == space.end()) return;
  for (const Target& target : found->second) {
    lines.push_back(std::to_string(depth) + ":" +
                    (target.name.empty() ? std::to_string(target.id) : target.name));
    // The line is written before this test, so a target already on the path still shows but is not
    // entered, which ends cycles. Only ancestors count: a node met again under another parent is
    // walked again in full.
    if (!Entered(target.nodeClass) || std::find(path.begin(), path.end(), target.id) != path.end())
      continue;
    path.push_back(target.id);
    Sequential(space, target.id, depth + 1, path, lines);
    path.pop_back();
  }
}

}  // namespace

// Holds a deep copy of the NodeId, so the caller may clear its own; copies of a Target share the
// one record.
SentTarget SendAs(const UA_NodeId& node) {
  auto target = std::make_shared<ScopedRecord<UA_ExpandedNodeId>>(UA_TYPES_EXPANDEDNODEID);
  UA_NodeId_copy(&node, &(*target)->nodeId);
  return target;
}

BrowseLimits WalkSettings::DefaultLimits() {
  BrowseLimits limits{};
  limits.nodesPerBrowse = 1000;
  limits.continuationPoints = 0;
  limits.requestsInFlight = 3;
  limits.pagesPerNode = 50000;
  return limits;
}

AnswerBudget WalkSettings::DefaultBudget() {
  AnswerBudget budget{};
  budget.referencesAhead = 50000;
  budget.reusedReferences = 20000;
  budget.reusableAnswer = 64;
  budget.reusedBytes = kAnswerBudget.reusedBytes;
  return budget;
}

// The space is kept by reference and must outlive the server, while the serving options are
// copied.
MemoryServer::MemoryServer(const Space& space, const Serving& serving)
    : space_(space), serving_(serving) {}

UA_StatusCode MemoryServer::Browse(const std::vector<const UA_NodeId*>& nodes, Ticket ticket) {
  Pending pending{ticket, false, false, {}, {}};
  for (const UA_NodeId* node : nodes) {
    const UA_UInt32 id = Find(*node);
    pending.nodes.push_back(id);
    // Only the first request for a node counts it as ahead, with one reference until its answer is
    // known. Node 0, where the walk starts, and nodes a line has already reached are left out.
    if (answerSize_.emplace(id, 1).second && id != 0 && reached_.count(id) == 0) {
      ++nodesAhead_;
      ++referencesAhead_;
    }
  }
  // Runs before the request is queued, so the hook also sees nodes of a request that then finds
  // the connection lost.
  if (onBrowse) onBrowse(pending.nodes);
  ++browseRequests;
  const UA_StatusCode status = Enqueue(std::move(pending));
  // Counted after Enqueue, so the figure includes this request if it was accepted.
  const auto browsesOut =
      std::count_if(pending_.begin(), pending_.end(), [](const Pending& out) { return !out.next; });
  sent.push_back({Sent::kBrowse, nodes.size(), static_cast<std::size_t>(browsesOut)});
  return status;
}

UA_StatusCode MemoryServer::Next(const std::vector<const UA_ByteString*>& points, bool release,
                                 Ticket ticket) {
  Pending pending{ticket, true, release, {}, {}};
  // The bytes are copied because the request is answered later, at a pump, and the names also
  // serve as keys into points_.
  for (const UA_ByteString* point : points)
    pending.points.emplace_back(reinterpret_cast<const char*>(point->data), point->length);
  ++nextRequests;
  sent.push_back({release ? Sent::kRelease : Sent::kNext, points.size()});
  // The send itself fails: nothing is queued, no reply will follow and the points stay held. The
  // attempt is still counted and logged above.
  if (!release && pagingFault && pagingFault->kind == PagingFault::Kind::kSendFails &&
      Faulted(pending)) {
    ++faultsMade_;
    return pagingFault->status;
  }
  return Enqueue(std::move(pending));
}

// Callers raise their request counter first, so the sum already includes this request. With
// lostAtRequest 3, two requests are queued and the third gets kStopped, as does every later one
// because stopped_ stays set.
UA_StatusCode MemoryServer::Enqueue(Pending pending) {
  if (lostAtRequest != 0 && browseRequests + nextRequests >= lostAtRequest) stopped_ = true;
  if (stopped_) return kStopped;
  if (browseRequests + nextRequests > requestCap) {
    ADD_FAILURE() << "the walk sent more than " << requestCap << " requests";
    stopped_ = true;
    return kStopped;
  }
  if (!pending.release) mostNodesPerRequest = std::max(mostNodesPerRequest, pending.nodes.size());
  pending_.push_back(std::move(pending));
  mostInFlight = std::max(mostInFlight, pending_.size());
  return UA_STATUSCODE_GOOD;
}

UA_StatusCode MemoryServer::Pump(std::deque<BrowseReply>& replies, Wait wait) {
  if (onPump) onPump();
  // Answers everything queued whether or not the walk waits; awaits is not raised in this mode.
  if (serving_.answersAtOnce) {
    for (const Pending& request : pending_) replies.push_back(Answer(request));
    pending_.clear();
    return UA_STATUSCODE_GOOD;
  }
  // Without a wait nothing is answered, which lets requests pile up and mostInFlight rise above
  // one.
  if (wait == Wait::kNo) return UA_STATUSCODE_GOOD;
  ++awaits;
  if (stopped_ || (watch && !watch())) {
    stopped_ = true;
    return kStopped;
  }
  if (pending_.empty()) return UA_STATUSCODE_GOOD;
  Pending request = std::move(pending_.front());
  pending_.pop_front();
  replies.push_back(Answer(request));
  return UA_STATUSCODE_GOOD;
}

// Only a timeout or the server's own kStopped counts as a lost connection; any other status comes
// back as good.
UA_StatusCode MemoryServer::LostConnection(UA_StatusCode status) {
  return status == UA_STATUSCODE_BADTIMEOUT || status == kStopped ? status : UA_STATUSCODE_GOOD;
}

std::size_t MemoryServer::BrowsesOf(UA_UInt32 node) const {
  const auto found = browsesOf_.find(node);
  return found == browsesOf_.end() ? 0 : found->second;
}

// Once named, the node no longer answers to its plain number, because Find checks named_ before it
// accepts a numeric id.
void MemoryServer::Name(UA_UInt32 id, const UA_NodeId& name) {
  names_.emplace_back(CopyNodeId(name), id);
  named_.insert(id);
}

// Given names win; otherwise the number is taken whatever its namespace, so 5 in namespace 1 or 2
// is node 5. The id returned need not exist in the space: BrowseNode answers that case with
// BadNodeIdUnknown.
UA_UInt32 MemoryServer::Find(const UA_NodeId& node) const {
  for (const auto& [name, id] : names_)
    if (UA_NodeId_equal(name.get(), &node)) return id;
  if (node.identifierType != UA_NODEIDTYPE_NUMERIC || named_.count(node.identifier.numeric) != 0)
    return kNoNode;
  return node.identifier.numeric;
}

void MemoryServer::Reach(const UA_ReferenceDescription& reference) {
  if (onLine) onLine(reference);
  const UA_UInt32 node = Find(reference.nodeId.nodeId);
  // Only the first line that reaches a node changes the counts. A node asked for and answered with
  // 4 references gives back 4; one not answered yet gives back its provisional 1, and BrowseNode
  // then adds nothing for it.
  if (!reached_.insert(node).second) return;
  const auto asked = answerSize_.find(node);
  if (asked == answerSize_.end()) return;
  --nodesAhead_;
  referencesAhead_ -= asked->second;
}

BrowseReply MemoryServer::Answer(const Pending& request) {
  // Numbers requests in the order they are answered, releases included. Misdeeds select by this
  // number, and Page stamps it on the points it makes.
  const std::size_t number = ++requests_;
  if (std::optional<BrowseReply> failed = FailPaging(request)) return std::move(*failed);
  const std::size_t count = request.next ? request.points.size() : request.nodes.size();
  // The first misdeed that applies decides the whole reply, before any node is browsed or point
  // used up.
  for (const Misdeed& misdeed : misdeeds) {
    if (request.release || !misdeed.applies(number, request.next)) continue;
    if (misdeed.serviceResult != UA_STATUSCODE_GOOD)
      return Reply(request.ticket, misdeed.serviceResult, {});
    // A negative offset works through unsigned wrap-around: 3 nodes and -1 give 2 results. The
    // offset must not take the count below zero.
    std::vector<UA_BrowseResult> results(count + static_cast<std::size_t>(misdeed.resultsOffBy),
                                         Failed(UA_STATUSCODE_GOOD));
    return Reply(request.ticket, UA_STATUSCODE_GOOD, results);
  }
  // The whole request is turned down before any node counts as browsed: with a limit of 10, 10
  // nodes pass and 11 are rejected. The log gets a second entry beside the one made at sending.
  if (!request.next && serving_.nodesPerBrowse != 0 && count > serving_.nodesPerBrowse) {
    sent.push_back({Sent::kRejected, count});
    return Reply(request.ticket, UA_STATUSCODE_BADTOOMANYOPERATIONS, {});
  }
  // Must come before the nodes are browsed, since that changes both the points held and refused_.
  // Nodes are never removed from refused_, so every later Browse of one counts as a retry.
  if (!request.next)
    for (UA_UInt32 node : request.nodes)
      if (refused_.count(node) != 0) {
        mostPointsHeldAtRetry = std::max(mostPointsHeldAtRetry, points_.size());
        largestRetry = std::max(largestRetry, count);
      }
  std::vector<UA_BrowseResult> results;
  for (std::size_t i = 0; i < count; ++i)
    results.push_back(request.next ? NextPage(request.points[i], request.release)
                                   : BrowseNode(request.nodes[i]));
  return Reply(request.ticket, UA_STATUSCODE_GOOD, results);
}

// Handles the two kinds that spoil a whole reply and leaves all points held. kResult is decided
// point by point in NextPage, and kSendFails already in Next.
std::optional<BrowseReply> MemoryServer::FailPaging(const Pending& request) {
  if (!request.next || request.release || !pagingFault || !Faulted(request)) return std::nullopt;
  if (pagingFault->kind == PagingFault::Kind::kServiceResult) {
    ++faultsMade_;
    return Reply(request.ticket, pagingFault->status, {});
  }
  if (pagingFault->kind == PagingFault::Kind::kResultsOneShort) {
    ++faultsMade_;
    // Faulted found at least one matching point, so the size is at least 1 and the subtraction
    // cannot wrap.
    return Reply(
        request.ticket, UA_STATUSCODE_GOOD,
        std::vector<UA_BrowseResult>(request.points.size() - 1, Failed(UA_STATUSCODE_GOOD)));
  }
  return std::nullopt;
}

// Needs pagingFault to be set. For page 2 without always, page 1 is served, the first request for
// page 2 fails and a second one succeeds, because faultsMade_ is then 1.
bool MemoryServer::FaultedPoint(const Point& point) const {
  return point.node == pagingFault->node &&
         (pagingFault->always ? point.page >= pagingFault->page
                              : point.page == pagingFault->page && faultsMade_ == 0);
}

bool MemoryServer::Faulted(const Pending& request) const {
  return std::any_of(request.points.begin(), request.points.end(), [this](const std::string& p) {
    const auto found = points_.find(p);
    return found != points_.end() && FaultedPoint(found->second);
  });
}

UA_BrowseResult MemoryServer::BrowseNode(UA_UInt32 node) {
  ++nodeBrowses;
  ++browsesOf_[node];
  if (space_.count(node) == 0) return Failed(UA_STATUSCODE_BADNODEIDUNKNOWN);
  UA_BrowseResult result = Page(node, 0, 1);
  if (result.statusCode == UA_STATUSCODE_BADNOCONTINUATIONPOINTS) {
    ++refusals;
    refused_.insert(node);
  } else {
    std::size_t& size = answerSize_[node];
    const std::size_t answered = std::max<std::size_t>(space_.at(node).size(), 1);
    // Replaces the provisional 1 by the real size: 4 references add 3, and a node with none stays
    // at 1. Browsing the node again adds 0.
    if (node != 0 && reached_.count(node) == 0) referencesAhead_ += answered - size;
    size = answered;
  }
  return result;
}

UA_BrowseResult MemoryServer::NextPage(const std::string& point, bool release) {
  const auto found = points_.find(point);
  if (found == points_.end()) {
    if (release) ++releasesOfUnknownPoints;
    return Failed(UA_STATUSCODE_BADCONTINUATIONPOINTINVALID);
  }
  // Copied by value, because the entry is erased below while these values are still needed.
  const auto [node, offset, request, page] = found->second;
  // A page due to be repeated takes precedence, so the fault waits until the faulted page itself
  // would be served.
  if (!release && pagingFault && pagingFault->kind == PagingFault::Kind::kResult &&
      !(repeatedPages > 0 && offset >= serving_.pageSize) && FaultedPoint(found->second)) {
    ++faultsMade_;
    if (pagingFault->status == UA_STATUSCODE_BADCONTINUATIONPOINTINVALID) points_.erase(found);
    return Failed(pagingFault->status);
  }
  // Erased before the next page is made, so that its slot is free for the new point even at the
  // limit.
  if (!(samePoint && !release)) points_.erase(found);
  if (release) {
    ++pointsReleased;
    return Failed(UA_STATUSCODE_GOOD);
  }
  ++pagesServed;
  // Starting at the end of the list gives a page of no references, and Page then makes a further
  // point for it.
  if (emptyPages) return Page(node, space_.at(node).size(), page + 1);
  // The offset is where the next page would start, so one page size less is the page before. With
  // pages of 10 and offset 10, references 0 to 9 go out again, and the new point has offset 10 and
  // the same page number.
  if (repeatedPages > 0 && offset >= serving_.pageSize) {
    --repeatedPages;
    return Page(node, offset - serving_.pageSize, page);
  }
  return Page(node, endlessPaging ? 0 : offset, page + 1);
}

bool MemoryServer::TakeBackOldest() {
  if (!serving_.takesBack) return false;
  auto oldest = points_.end();
  // Names are compared as numbers because the map sorts them as text, where "10" comes before "9".
  // Points made by the request being answered are passed over.
  for (auto point = points_.begin(); point != points_.end(); ++point)
    if (point->second.request < requests_ &&
        (oldest == points_.end() || std::stoul(point->first) < std::stoul(oldest->first)))
      oldest = point;
  if (oldest == points_.end()) return false;
  points_.erase(oldest);
  ++pointsTakenBack;
  return true;
}

// The offset must not exceed the number of targets. With 25 references and pages of 10, the
// answers hold 10, 10 and 5, and only the first two carry a point.
UA_BrowseResult MemoryServer::Page(UA_UInt32 node, std::size_t offset, std::size_t nextPage) {
  const std::vector<Target>& targets = space_.at(node);
  std::size_t count = targets.size() - offset;
  bool more = false;
  if (serving_.pageSize != 0 && count > serving_.pageSize) {
    count = serving_.pageSize;
    more = true;
  }
  more = more || (endlessPaging && count > 0) || (emptyPages && offset == 0 && count > 0) ||
         (emptyPages && offset > 0 && offset == targets.size());
  // Checked before anything is allocated, so a refusal carries no references. BrowseNode
  // recognises this status and records the node as refused.
  if (more && points_.size() >= serving_.pointLimit && !TakeBackOldest())
    return Failed(UA_STATUSCODE_BADNOCONTINUATIONPOINTS);
  UA_BrowseResult result = Failed(UA_STATUSCODE_GOOD);
  result.references = static_cast<UA_ReferenceDescription*>(
      UA_Array_new(count, &UA_TYPES[UA_TYPES_REFERENCEDESCRIPTION]));
  result.referencesSize = count;
  referencesServed += count;
  for (std::size_t i = 0; i < count; ++i) {
    const Target& from = targets[offset + i];
    UA_ReferenceDescription& to = result.references[i];
    to.nodeClass = from.nodeClass;
    // A deep copy, because the reply owns its NodeId while the Target keeps its own for later
    // answers.
    if (from.sentAs)
      UA_ExpandedNodeId_copy(from.sentAs->get(), &to.nodeId);
    else
      to.nodeId.nodeId = UA_NODEID_NUMERIC(1, from.id);
    if (!from.name.empty()) to.displayName.text = UA_STRING_ALLOC(from.name.c_str());
    if (from.typeDefinition != 0)
      to.typeDefinition.nodeId = UA_NODEID_NUMERIC(0, from.typeDefinition);
  }
  if (more) {
    const std::string point = samePoint ? "same" : std::to_string(++made_);
    // Stores where the next page starts and which request made the point, which protects it from
    // TakeBackOldest until that request is answered. With samePoint the one entry is overwritten.
    points_[point] = {node, offset + count, requests_, nextPage};
    mostPointsHeld = std::max(mostPointsHeld, points_.size());
    UA_ByteString_allocBuffer(&result.continuationPoint, point.size());
    std::copy(point.begin(), point.end(), result.continuationPoint.data);
  }
  return result;
}

WalkUnderTest::WalkUnderTest(MemoryServer& server, const WalkSettings& setup)
    : server_(server), walk_(server, setup.limits, setup.budget, UA_NODEID_NUMERIC(1, 0), 0) {}

// The outcome belongs to this object, so the reference returned is valid only as long as it lives;
// a second call would append to the same lines.
const Outcome& WalkUnderTest::Run(const Walk::LaterLimits& laterLimits) {
  outcome_.lost = walk_.Run(
      [this](std::int32_t depth, const UA_ReferenceDescription& reference) {
        const UA_String& name = reference.displayName.text;
        outcome_.lines.push_back(
            std::to_string(depth) + ":" +
            (name.length > 0 ? std::string(reinterpret_cast<const char*>(name.data), name.length)
                             : std::to_string(reference.nodeId.nodeId.identifier.numeric)));
        // Called for each line as it is written, so the counts of nodes ahead are current while
        // the walk is still running.
        server_.Reach(reference);
      },
      laterLimits);
  outcome_.faults = walk_.Faults();
  return outcome_;
}

std::size_t WalkUnderTest::ClientSteps() const {
  return walk_.Cursor().Steps() + walk_.Policy().Steps();
}

Outcome RunWalk(MemoryServer& server, const WalkSettings& setup) {
  WalkUnderTest walk(server, setup);
  return walk.Run();
}

std::vector<std::string> SequentialLines(const Space& space) {
  // The start node is on the path from the beginning, so a reference back to 0 gives a line but is
  // not entered.
  std::vector<UA_UInt32> path{0};
  std::vector<std::string> lines;
  Sequential(space, 0, 0, path, lines);
  return lines;
}

// Numbers Objects from 1, level by level: Tree(2, 2) puts 1 and 2 under node 0, 3 and 4 under 1,
// and 5 and 6 under 2. That makes 9 lines, 6 Objects and 3 Methods.
Space Tree(UA_UInt32 levels, UA_UInt32 fanOut) {
  Space space;
  std::vector<UA_UInt32> level{0};
  UA_UInt32 next = 1;
  for (UA_UInt32 depth = 0; depth < levels; ++depth) {
    std::vector<UA_UInt32> below;
    for (UA_UInt32 node : level) {
      // Method ids start at 900000 to stay apart from the Objects, which holds while the tree has
      // fewer than 900000 nodes.
      space[node].push_back({kMethod, 900000 + node});
      for (UA_UInt32 child = 0; child < fanOut; ++child) {
        space[node].push_back({kObject, next});
        below.push_back(next++);
      }
    }
    level = below;
  }
  // The lowest level needs empty entries, since a node missing from the space is answered with
  // BadNodeIdUnknown.
  for (UA_UInt32 node : level) space[node] = {};
  return space;
}

Space Tangled() {
  Space space = {
      {0, {{kObject, 1}, {kVariable, 2}, {kObject, 1}, {kMethod, 3}}},
      {1, {{kVariable, 4}, {kObject, 0}, {kObject, 1}, {kVariable, 9}}},  // 9 fails
      {2, {{kObject, 4}, {kObject, 5}}},
      {4, {{kObject, 2}, {kVariable, 6}}},
      {5, {{kObject, 78}}},
      {6, {{kObject, 4}, {kObject, 1}, {kObject, 78}}},
      {78, {{kVariable, 112}}},
      {112, {}},
  };
  // Each of the 20 nodes leads to 78 directly and again through its own Variable, 120 to 139, so
  // this loop alone puts 78 under 40 parents.
  for (UA_UInt32 node = 20; node < 40; ++node) {
    space[0].push_back({kObject, node});
    space[node] = {{kObject, 78}, {kVariable, node + 100}};
    space[node + 100] = {{kObject, 78}};
  }
  return space;
}
