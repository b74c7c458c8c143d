/*
 * Walks the address space from one node and writes a line for each reference the walk hands over.
 * The walk starts under kUntilLimitsKnown and gets the server's own limits through a callback,
 * once both reads have arrived. Everything the callbacks capture lives in BrowseNode's frame,
 * which outlasts the run.
 */
#include "client/browse_node.h"

#include <string>

#include "client/browse/browse_limits.h"
#include "client/reference_line.h"
#include "client/session/attribute_read.h"
#include "client/session/browse_transport.h"
#include "client/walk/walk.h"
#include "foundation/console.h"
#include "stack/text.h"

namespace {

void ReportFaults(const WalkFaults& faults) {
  if (faults.nodesLeftOutOrCutShort == 0) return;
  WriteLineTo(stderr,
              "Walk incomplete: " + std::to_string(faults.nodesLeftOutOrCutShort) +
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
  Walk walk(transport, kUntilLimitsKnown, kAnswerBudget, *node, depth);
  std::string lineStorage;
  const UA_StatusCode lost = walk.Run(
      [&lineStorage](std::int32_t lineDepth, const UA_ReferenceDescription& reference) {
        // The line is formatted into lineStorage and only its length passed on, so one buffer
        // serves line after line.
        WriteLineIn(lineStorage, FormatReferenceLine(lineDepth, reference, lineStorage).size());
      },
      [&limitsRead](BrowseLimits* limits) {
        // Checked before WaitForAll so that the walk is not held up by the reads; until then
        // *limits stays untouched.
        if (!limitsRead.Arrived()) return false;
        *limits = BrowseLimitsFrom(*limitsRead.WaitForAll().front());
        return true;
      });
  // On a lost connection the returned status alone tells of it, and no fault count is written.
  if (lost == UA_STATUSCODE_GOOD) ReportFaults(walk.Faults());
  return lost;
}
