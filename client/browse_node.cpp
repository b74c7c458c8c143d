#include "client/browse_node.h"

#include <string>

#include "client/attribute_read.h"
#include "client/client_browse_transport.h"
#include "client/reference_line.h"
#include "client/walk.h"
#include "foundation/console.h"
#include "stack/text.h"

namespace {

// Many small requests rather than a few large ones: an open62541 server
// spends several times the work per node on requests of more than about 130
// nodes (each node's result starts at a fixed size, and a large request's
// memory is faulted in afresh every time). With 50 out at once, 5,000 nodes
// are on their way, enough to keep a server busy across a slow link.
constexpr std::size_t kNodesPerRequest = 100;
constexpr std::size_t kRequestsInFlight = 50;
// Paging beyond this many pages for one node is taken as a server that does
// not stop; the node keeps the references it has.
constexpr std::size_t kPagesPerNode = 50000;
// What the walk holds ahead of its lines, and what it keeps of answers taken
// (small ones only) for nodes reached again.
constexpr PrefetchBudget kBudget{50000, 20000, 64};

// Until the server's limits are in: one node, one request.
constexpr BrowseLimits kUntilLimitsKnown{1, 0, 1, kPagesPerNode};

// An unsigned integer value of a limit; 0, "no limit", when there is none.
std::size_t LimitValue(const UA_DataValue& result) {
  if (result.status != UA_STATUSCODE_GOOD) return 0;
  const UA_Variant& value = result.value;
  if (UA_Variant_hasScalarType(&value, Descriptor(UA_TYPES_UINT32)))
    return *static_cast<const UA_UInt32*>(value.data);
  if (UA_Variant_hasScalarType(&value, Descriptor(UA_TYPES_UINT16)))
    return *static_cast<const UA_UInt16*>(value.data);
  return 0;
}

// The server's limits for browsing, from the read of the two limit values.
BrowseLimits BrowseLimitsFrom(const UA_ReadResponse& response) {
  BrowseLimits limits{kNodesPerRequest, 0, kRequestsInFlight, kPagesPerNode};
  if (response.responseHeader.serviceResult != UA_STATUSCODE_GOOD || response.resultsSize != 2)
    return limits;
  if (const std::size_t nodes = LimitValue(response.results[0]);
      nodes != 0 && nodes < kNodesPerRequest)
    limits.nodesPerBrowse = nodes;
  limits.continuationPoints = LimitValue(response.results[1]);
  return limits;
}

void ReportFaults(const WalkFaults& faults) {
  if (faults.nodesLeftOut == 0) return;
  WriteLineTo(stderr,
              "Walk incomplete: " + std::to_string(faults.nodesLeftOut) +
                  " nodes not browsed, first status code: " + StatusCodeText(faults.firstStatus));
}

}  // namespace

// The limits are read while the start node is browsed on its own, the only
// request sent before they are known.
UA_StatusCode BrowseNode(UA_Client* client, const UA_NodeId* node, std::int32_t depth) {
  const UA_NodeId maxNodesPerBrowse =
      UA_NS0ID(SERVER_SERVERCAPABILITIES_OPERATIONLIMITS_MAXNODESPERBROWSE);
  const UA_NodeId maxContinuationPoints =
      UA_NS0ID(SERVER_SERVERCAPABILITIES_MAXBROWSECONTINUATIONPOINTS);
  PendingReads limitsRead(client, {{{maxNodesPerBrowse, UA_ATTRIBUTEID_VALUE},
                                    {maxContinuationPoints, UA_ATTRIBUTEID_VALUE}}});
  ClientBrowseTransport transport(client);
  Walk walk(transport, kUntilLimitsKnown, kBudget, *node, depth);
  std::string line;
  const UA_StatusCode lost = walk.Run(
      [&line](std::int32_t lineDepth, const UA_ReferenceDescription& reference) {
        FormatReferenceLine(lineDepth, reference, line);
        WriteLine(line);
      },
      [&limitsRead](BrowseLimits* limits) {
        if (!limitsRead.Arrived()) return false;
        *limits = BrowseLimitsFrom(*limitsRead.Await().front());
        return true;
      });
  if (lost == UA_STATUSCODE_GOOD) ReportFaults(walk.Faults());
  return lost;
}
