// Fuzz target: the real walk against the unit tests' server in memory,
// whose address space, paging, limits and misdeeds (service results,
// results arrays of the wrong length, endless or repeated points, points
// taken back, a connection lost at some request) the input chooses. Checks
// that the walk ends without sending or waiting without bound, and that
// with nothing left out it writes every reference received once, in the
// walk's order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../unit/walk_fixture.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // A number below `bound`, 0 once the input is used up.
  std::size_t Below(std::size_t bound) {
    if (size_ == 0) return 0;
    --size_;
    return *data_++ % bound;
  }
  bool Flag() { return Below(2) == 1; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

constexpr UA_NodeClass kClasses[] = {kObject, kVariable, kMethod, kObjectType};
constexpr UA_StatusCode kFaults[] = {
    UA_STATUSCODE_BADINTERNALERROR,        UA_STATUSCODE_BADTOOMANYOPERATIONS,
    UA_STATUSCODE_BADNOCONTINUATIONPOINTS, UA_STATUSCODE_BADCONTINUATIONPOINTINVALID,
    UA_STATUSCODE_BADOUTOFMEMORY,          UA_STATUSCODE_GOOD};
constexpr std::size_t kMostLines = 4000;
constexpr std::size_t kMostReferences = 7;

// Lines of the walk's rules, counted up to a bound: an address space whose
// walk would be longer is left alone.
bool ShortEnough(const Space& space, UA_UInt32 node, std::vector<UA_UInt32>& path,
                 std::size_t& lines) {
  const auto found = space.find(node);
  if (found == space.end()) return true;
  for (const Target& target : found->second) {
    if (++lines > kMostLines) return false;
    bool onPath = false;
    for (UA_UInt32 step : path) onPath = onPath || step == target.id;
    if ((target.nodeClass != kObject && target.nodeClass != kVariable) || onPath) continue;
    path.push_back(target.id);
    const bool shortEnough = ShortEnough(space, target.id, path, lines);
    path.pop_back();
    if (!shortEnough) return false;
  }
  return true;
}

Space SpaceFrom(Input& input) {
  Space space;
  const std::size_t nodes = 1 + input.Below(24);
  for (UA_UInt32 node = 0; node < nodes; ++node) {
    if (node != 0 && input.Below(8) == 0) continue;  // browsing it fails
    std::vector<Target>& targets = space[node];
    const std::size_t references = input.Below(kMostReferences);
    for (std::size_t i = 0; i < references; ++i)
      targets.push_back({kClasses[input.Below(4)], static_cast<UA_UInt32>(input.Below(nodes + 2))});
  }
  return space;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  const Space space = SpaceFrom(input);
  std::vector<UA_UInt32> path{0};
  std::size_t lines = 0;
  if (!ShortEnough(space, 0, path, lines)) return 0;

  Serving serving;
  serving.PageSize(input.Below(5)).PointLimit(1 + input.Below(6)).NodesPerBrowse(input.Below(9));
  if (input.Flag()) serving.TakesBack();
  MemoryServer server(space, serving);
  server.endlessPaging = input.Below(8) == 0;
  server.samePoint = server.endlessPaging && input.Flag();
  server.lostAtRequest = input.Below(4) == 0 ? 1 + input.Below(64) : 0;
  const std::size_t misdeeds = input.Below(4);
  for (std::size_t i = 0; i < misdeeds; ++i) {
    const std::size_t request = 1 + input.Below(48);
    const bool next = input.Flag();
    Misdeed misdeed;
    misdeed.applies = [request, next](std::size_t n, bool isNext) {
      return n == request && isNext == next;
    };
    misdeed.serviceResult = kFaults[input.Below(6)];
    misdeed.resultsOffBy = static_cast<std::ptrdiff_t>(input.Below(3)) - 1;
    server.misdeeds.push_back(misdeed);
  }
  // A server that pages out ever new references makes a tree without end:
  // it is cut off as a lost connection once it has served this many. A walk
  // that sends or waits without end is caught by the other two bounds.
  constexpr std::size_t kMostServed = 20000;
  constexpr std::size_t kMostRequests = 200000;
  constexpr std::size_t kMostWaits = 400000;
  server.requestCap = kMostRequests;
  server.watch = [&server] {
    return server.awaits < kMostWaits && server.referencesServed < kMostServed;
  };

  WalkSettings settings;
  settings.NodesPerBrowse(1 + input.Below(8))
      .NamedPoints(input.Below(4))
      .InFlight(1 + input.Below(4))
      .PagesPerNode(1 + input.Below(24))
      .ReferencesAhead(1 + input.Below(64))
      .ReusedReferences(input.Below(32))
      .ReusableAnswer(input.Below(8));
  const Outcome outcome = RunWalk(server, settings);

  Require(server.browseRequests + server.nextRequests <= kMostRequests);
  Require(server.awaits < kMostWaits);
  const bool cutOff = server.referencesServed >= kMostServed;
  // Paging cut at the bound keeps what it has, by design.
  const bool asPlanned = server.misdeeds.empty() && !server.endlessPaging &&
                         settings.limits.pagesPerNode >= kMostReferences &&
                         outcome.lost == UA_STATUSCODE_GOOD &&
                         outcome.faults.nodesLeftOutOrCutShort == 0;
  if (asPlanned) Require(outcome.lines == SequentialLines(space));
  if (!server.endlessPaging && !cutOff) Require(outcome.lines.size() <= lines);
  return 0;
}
