#include "client/live_client.h"

#include <open62541/client.h>

#include <string>

#include "foundation/console.h"
#include "stack/records.h"
#include "stack/text.h"

namespace {

constexpr char kEndpointUrl[] = "opc.tcp://127.0.0.1:4840";

}  // namespace

void RunLiveClient() {
  WriteLine(std::string("Connecting to ") + kEndpointUrl + "...");
  ClientObject client(UA_Client_new());
  if (!client) {
    WriteLine("Failed to create the client instance.");
    return;
  }
  const UA_StatusCode status = UA_Client_connect(client.get(), kEndpointUrl);
  if (status != UA_STATUSCODE_GOOD) {
    WriteLine("Connection failed with status code: " + StatusCodeText(status));
    return;
  }
  WriteLine("Connected successfully! Mapping server properties...");
  WriteLine(std::string(52, '-'));
  const UA_NodeId objectsFolder = UA_NODEID_NUMERIC(0, 85);
  BrowseNode(client.get(), &objectsFolder, 0);
  PrintServerIdentity(client.get());
  UA_Client_disconnect(client.get());
  WriteLine(std::string(52, '-'));
  WriteLine("Disconnected.");
}
