/*
 * Runs one client session in a fixed order: the stack's memory, the client, the connection, the
 * walk from the Objects folder, the identity report, the close. A failed creation or connection
 * returns early with a message; a connection lost later still passes through the close.
 */
#include "client/live_client.h"

#include <string>

#include "client/browse_node.h"
#include "client/server_identity.h"
#include "client/session/connection.h"
#include "foundation/console.h"
#include "foundation/exit_code.h"
#include "foundation/platform.h"
#include "stack/logged_objects.h"
#include "stack/pooled_blocks.h"
#include "stack/records.h"
#include "stack/text.h"

namespace {

constexpr char kEndpointUrl[] = "opc.tcp://127.0.0.1:4840";

}  // namespace

void RunLiveClient() {
  if (!PoolStackBlocks()) PrepareHeapForManySmallBlocks();
  WriteLine(std::string("Connecting to ") + kEndpointUrl + "...");
  ClientObject client = NewLoggedClient();
  if (!client) {
    WriteLine("Failed to create the client instance.");
    return;
  }
  const UA_StatusCode status = Connect(client.get(), kEndpointUrl);
  if (status != UA_STATUSCODE_GOOD) {
    WriteLine("Connection failed with status code: " + StatusCodeText(status));
    return;
  }
  // Declared outside the block because Close takes it too. The block ends before that call, so
  // that `served`, whose callback holds a bare client pointer, is destroyed while the client is
  // still open.
  UA_StatusCode lost = UA_STATUSCODE_GOOD;
  {
    // A reader that stops reading for a while must not cost the connection.
    const ServeWhileOutputWaits served([connected = client.get()] { ServeDueEvents(connected); });
    WriteLine("Connected successfully! Mapping server properties...");
    WriteLine(std::string(52, '-'));
    const UA_NodeId objectsFolder = UA_NS0ID(OBJECTSFOLDER);
    lost = BrowseNode(client.get(), &objectsFolder, 0);
    // Runs only after a walk that ended Good, so that a loss during the walk keeps its own status.
    if (lost == UA_STATUSCODE_GOOD) lost = PrintServerIdentity(client.get());
    if (lost != UA_STATUSCODE_GOOD) {
      WriteLine("Connection lost with status code: " + StatusCodeText(lost));
      RequestExitCode(1);
    }
  }
  Close(client.get(), lost);
  WriteLine(std::string(52, '-'));
  WriteLine("Disconnected.");
}
