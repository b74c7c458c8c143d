#include "client/browse_node.h"

#include <cstdio>
#include <string>

#include "client/attribute_read.h"
#include "client/client_browse_transport.h"
#include "client/connection_state.h"
#include "client/reference_line.h"
#include "client/walk.h"
#include "foundation/console.h"

namespace {

// Requests of this many nodes keep the round trips few and each answer small
// enough to decode while the next one is not yet needed.
constexpr std::size_t kNodesPerRequest = 1000;
constexpr std::size_t kRequestsInFlight = 3;
// Paging beyond this many pages for one node is taken as a server that does
// not stop; the node keeps the references it has.
constexpr std::size_t kPagesPerNode = 50000;
// What the walk holds ahead of its lines, and what it keeps of answers taken
// (small ones only) for nodes reached again.
constexpr PrefetchBudget kBudget{50000, 20000, 64};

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

// The server's limits for browsing, read once; `lost` tells whether the
// connection was lost on the way.
BrowseLimits ReadBrowseLimits(UA_Client* client, UA_StatusCode* lost) {
  BrowseLimits limits{kNodesPerRequest, 0, kRequestsInFlight, kPagesPerNode};
  const UA_NodeId maxNodesPerBrowse =
      UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERCAPABILITIES_OPERATIONLIMITS_MAXNODESPERBROWSE);
  const UA_NodeId maxContinuationPoints =
      UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERCAPABILITIES_MAXBROWSECONTINUATIONPOINTS);
  const auto responses = ReadAttributes(client, {{{maxNodesPerBrowse, UA_ATTRIBUTEID_VALUE},
                                                  {maxContinuationPoints, UA_ATTRIBUTEID_VALUE}}});
  const UA_ReadResponse& response = *responses.front();
  *lost = ConnectionLostStatus(client, response.responseHeader.serviceResult);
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
  char status[16];
  std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(faults.firstStatus));
  WriteLineTo(stderr, "Walk incomplete: " + std::to_string(faults.nodesLeftOut) +
                          " nodes not browsed, first status code: " + status);
}

}  // namespace

UA_StatusCode BrowseNode(UA_Client* client, const UA_NodeId* node, std::int32_t depth) {
  UA_StatusCode lost = UA_STATUSCODE_GOOD;
  const BrowseLimits limits = ReadBrowseLimits(client, &lost);
  if (lost != UA_STATUSCODE_GOOD) return lost;
  ClientBrowseTransport transport(client);
  Walk walk(transport, limits, kBudget, *node, depth);
  std::string line;
  lost = walk.Run([&line](std::int32_t lineDepth, const UA_ReferenceDescription& reference) {
    FormatReferenceLine(lineDepth, reference, line);
    WriteLine(line);
  });
  if (lost == UA_STATUSCODE_GOOD) ReportFaults(walk.Faults());
  return lost;
}
