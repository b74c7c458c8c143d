// The floor for the client benchmark: the same requests as `opcua-demo
// -client` (connect, the walk's browse requests, the two-attribute read, the
// five value reads, disconnect) on the same stack, with no output of its own.
// Writes the time of each phase as one JSON line to standard error.
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long browses = 0;

void Walk(UA_Client* client, const UA_NodeId& node, std::vector<UA_NodeId>& path) {
  UA_BrowseDescription description;
  UA_BrowseDescription_init(&description);
  UA_NodeId_copy(&node, &description.nodeId);
  description.browseDirection = UA_BROWSEDIRECTION_FORWARD;
  description.includeSubtypes = true;
  description.resultMask = UA_BROWSERESULTMASK_ALL;
  UA_BrowseResult result = UA_Client_browse(client, nullptr, 0, &description);
  ++browses;
  if (result.statusCode == UA_STATUSCODE_GOOD) {
    for (size_t i = 0; i < result.referencesSize; ++i) {
      const UA_ReferenceDescription& reference = result.references[i];
      if (reference.nodeClass != UA_NODECLASS_OBJECT &&
          reference.nodeClass != UA_NODECLASS_VARIABLE)
        continue;
      bool onPath = false;
      for (const UA_NodeId& step : path)
        onPath = onPath || UA_NodeId_equal(&step, &reference.nodeId.nodeId);
      if (onPath) continue;
      path.push_back(reference.nodeId.nodeId);
      Walk(client, reference.nodeId.nodeId, path);
      path.pop_back();
    }
  }
  UA_BrowseResult_clear(&result);
  UA_BrowseDescription_clear(&description);
}

void ReadIdentity(UA_Client* client) {
  UA_ReadRequest request;
  UA_ReadRequest_init(&request);
  UA_ReadValueId ids[2];
  UA_ReadValueId_init(&ids[0]);
  UA_ReadValueId_init(&ids[1]);
  ids[0].nodeId = ids[1].nodeId = UA_NODEID_NUMERIC(0, 2260);
  ids[0].attributeId = UA_ATTRIBUTEID_DISPLAYNAME;
  ids[1].attributeId = UA_ATTRIBUTEID_DESCRIPTION;
  request.nodesToRead = ids;
  request.nodesToReadSize = 2;
  UA_ReadResponse response = UA_Client_Service_read(client, request);
  UA_ReadResponse_clear(&response);
  for (UA_UInt32 id = 2261; id <= 2265; ++id) {
    UA_Variant value;
    UA_Variant_init(&value);
    UA_Client_readValueAttribute(client, UA_NODEID_NUMERIC(0, id), &value);
    UA_Variant_clear(&value);
  }
}

}  // namespace

int main() {
  const Clock::time_point start = Clock::now();
  UA_Client* client = UA_Client_new();
  const UA_StatusCode status = UA_Client_connect(client, "opc.tcp://127.0.0.1:4840");
  if (status != UA_STATUSCODE_GOOD) {
    std::fprintf(stderr, "connect failed: %s\n", UA_StatusCode_name(status));
    return 1;
  }
  const double connect = MillisecondsSince(start);
  Clock::time_point phase = Clock::now();
  std::vector<UA_NodeId> path{UA_NODEID_NUMERIC(0, 85)};
  Walk(client, path.front(), path);
  const double walk = MillisecondsSince(phase);
  phase = Clock::now();
  ReadIdentity(client);
  const double identity = MillisecondsSince(phase);
  phase = Clock::now();
  UA_Client_disconnect(client);
  UA_Client_delete(client);
  const double disconnect = MillisecondsSince(phase);
  std::fprintf(stderr,
               "{\"connect_ms\":%.3f,\"walk_ms\":%.3f,\"identity_ms\":%.3f,\"disconnect_ms\":%.3f,"
               "\"browses\":%ld}\n",
               connect, walk, identity, disconnect, browses);
  return 0;
}
