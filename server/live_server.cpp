#include "server/live_server.h"

#include <open62541/server.h>

#include <string>

#include "foundation/console.h"
#include "foundation/exit_code.h"
#include "foundation/platform.h"
#include "server/bounded_log.h"
#include "server/client_limits.h"
#include "server/exclusive_listen_port.h"
#include "server/offered_user_tokens.h"
#include "server/read_only_address_space.h"
#include "server/sessions_give_way.h"
#include "server/simulated_adc.h"
#include "server/subscription_limits.h"
#include "server/unwaited_connections.h"
#include "stack/logged_objects.h"
#include "stack/records.h"
#include "stack/text.h"

namespace {

struct NodeNames {
  UA_UInt32 node;
  const char* displayName;
  const char* description;
};

// The stack's default (reduced) namespace zero has no ProductUri node, so
// its writes fail there without a word.
constexpr UA_UInt32 kProductUriNode = UA_NS0ID_SERVERCONFIGURATION_PRODUCTURI;

constexpr NodeNames kBrandedNodes[] = {
    {kProductUriNode, "Server URI Display name", "Server URI Description"},
    {UA_NS0ID_SERVER, "Server DisplayName", "Server Description"},
    {UA_NS0ID_SERVER_SERVERARRAY, "ServerArray DisplayName", "ServerArray Description"},
    {UA_NS0ID_SERVER_NAMESPACEARRAY, "NamespaceArray DisplayName", "NamespaceArray Description"},
    {UA_NS0ID_SERVER_SERVERSTATUS, "ServerStatus DisplayName", "ServerStatus Description"},
    {UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO, "BuildInfo DisplayName", "BuildInfo Description"},
};

UA_LocalizedText TextWithoutLocale(const char* text) {
  return UA_LOCALIZEDTEXT(const_cast<char*>(""), const_cast<char*>(text));
}

// Replaces the library's default text of a configuration field with its own
// copy of `text`; the default is released, not leaked.
void CopyFixedText(const char* text, UA_String& field) {
  const UA_String source = UA_STRING(const_cast<char*>(text));
  UA_clear(&field, Descriptor(UA_TYPES_STRING));
  UA_copy(&source, &field, Descriptor(UA_TYPES_STRING));
}

// Makes `url` the list's only entry. The count follows the array: when the
// one-entry array cannot be had, the list is left empty rather than claiming
// an entry that does not exist.
void ReplaceUrlList(UA_String*& list, size_t& count, const UA_String& url) {
  if (count != 0) UA_Array_delete(list, count, Descriptor(UA_TYPES_STRING));
  list = static_cast<UA_String*>(UA_Array_new(1, Descriptor(UA_TYPES_STRING)));
  count = list ? 1 : 0;
  if (list) UA_copy(&url, &list[0], Descriptor(UA_TYPES_STRING));
}

void BrandNodes(UA_Server* server, const UA_String& endpointUrl) {
  ScopedRecord<UA_Variant> value(UA_TYPES_VARIANT);
  UA_Variant_setScalarCopy(value.get(), &endpointUrl, Descriptor(UA_TYPES_STRING));
  const UA_NodeId productUri = UA_NODEID_NUMERIC(0, kProductUriNode);
  UA_Server_writeValue(server, productUri, *value);
  for (const NodeNames& names : kBrandedNodes) {
    const UA_NodeId node = UA_NODEID_NUMERIC(0, names.node);
    UA_Server_writeDisplayName(server, node, TextWithoutLocale(names.displayName));
    UA_Server_writeDescription(server, node, TextWithoutLocale(names.description));
  }
}

void BrandConfiguration(UA_ServerConfig& config) {
  CopyFixedText("urn:open62541:server:vormel", config.applicationDescription.applicationUri);
  CopyFixedText("Our productUri", config.buildInfo.productUri);
  CopyFixedText("Our manufacturerName", config.buildInfo.manufacturerName);
  CopyFixedText("Our productName", config.buildInfo.productName);
  CopyFixedText("Our softwareVersion", config.buildInfo.softwareVersion);
  CopyFixedText("Our buildNumber", config.buildInfo.buildNumber);
  UA_DateTimeStruct date{};
  date.year = 2026;
  date.month = 5;
  date.day = 10;
  date.hour = 12;
  date.min = 30;
  date.sec = 0;
  config.buildInfo.buildDate = UA_DateTime_fromStruct(date);
}

void TrackRunLoop(UA_Server*, UA_LifecycleState state) {
  MarkRunLoopRunning(state == UA_LIFECYCLESTATE_STARTED);
  if (state == UA_LIFECYCLESTATE_STOPPING) StopWaitingOnClosingConnections();
  FollowLog(state);
}

// A stop requested before the run loop runs reaches it once it does, and the
// listening port is this server's alone. No client may change the server,
// make it hold much for it, or make its one thread wait, nor flood its log.
void PrepareRun(UA_Server* server, UA_ServerConfig& config) {
  config.notifyLifecycleState = TrackRunLoop;
  config.tcpReuseAddr = ListeningAddressReusable();  // see exclusive_listen_port.h
  KeepAddressSpaceReadOnly(config);
  LimitClientRequests(config);
  LimitSubscriptions(config);
  LetSessionsGiveWay(config);
  OfferOnlyAcceptedUserTokens(config);
  ServeWithoutWaitingOnClients(config);
  WriteLogFromLoop(server);
}

// Everything between creating and deleting the server.
void ConfigureAndRun(UA_Server* server, const UA_String& endpointUrl) {
  UA_ServerConfig* config = UA_Server_getConfig(server);
  if (!config) {
    WriteLine("=== Issue getting configuration pointer ===");
    return;
  }
  ReplaceUrlList(config->serverUrls, config->serverUrlsSize, endpointUrl);
  ReplaceUrlList(config->applicationDescription.discoveryUrls,
                 config->applicationDescription.discoveryUrlsSize, endpointUrl);
  BrandNodes(server, endpointUrl);
  BrandConfiguration(*config);
  PrepareRun(server, *config);
  AddSimulatedAdcNode(server);
  WriteLine("Server is listening actively on port 4840...");
  WriteLine("Press Ctrl+C in this window to stop.");
  WriteLine(std::string(60, '-'));
  const UA_StatusCode status = UA_Server_runUntilInterrupt(server);
  if (status != UA_STATUSCODE_GOOD) {
    WriteLine("Server run failed with status code: " + StatusCodeText(status));
    RequestExitCode(1);
  }
}

void StopServer(ServerObject& server) {
  server.reset();
  WriteLine("Server stopped cleanly.");
}

}  // namespace

// No log line waits for the console while the server exists: its loop would
// wait with it. Our own lines, before the loop and after the server is
// deleted, wait for it as always.
void RunLiveServer() {
  CatchStopRequests();
  const LogWithoutWaiting log(kHeldServerLogBytes, DroppedLinesLine);
  WriteLine("=== Starting Live Branded OPC UA Server ===");
  ScopedRecord<UA_String> endpointUrl(UA_TYPES_STRING);
  UA_String_format(endpointUrl.get(), "opc.tcp://%s:%d", "127.0.0.1", 4840);
  ServerObject server = NewLoggedServer();
  if (!server) return;
  try {
    ConfigureAndRun(server.get(), *endpointUrl);
  } catch (...) {
    StopServer(server);
    throw;
  }
  StopServer(server);
}
