// The floor for the client benchmark: the same requests as `opcua-demo
// -client` (connect, the walk's browse requests, the two-attribute read, the
// five value reads, disconnect) on the same stack, with no output of its own:
// one browse request per node, each awaited before the next, and the stack's
// synchronous disconnect. Writes the time of each phase, the browse requests
// and the tree lines the tool would print as one JSON line to standard error.
//   floor_client [MAX_BROWSES]
// With MAX_BROWSES the walk stops after that many browse requests (then
// "complete" is false), to time the round trips of a walk too long to run.
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace {

using Clock = std::chrono::steady_clock;
double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long browses = 0;
long maxBrowses = -1;
long lines = 0;
bool complete = true;

// The nodes on the path from the start, looked up by hash, so that a deep
// chain costs no more per node than a flat tree.
struct NodeIdHash {
  size_t operator()(const UA_NodeId* id) const { return UA_NodeId_hash(id); }
};
struct NodeIdEqual {
  bool operator()(const UA_NodeId* a, const UA_NodeId* b) const { return UA_NodeId_equal(a, b); }
};
using Path = std::unordered_set<const UA_NodeId*, NodeIdHash, NodeIdEqual>;

void Walk(UA_Client* client, const UA_NodeId& node, Path& path) {
  if (browses == maxBrowses) {
    complete = false;
    return;
  }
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
      ++lines;
      if (reference.nodeClass != UA_NODECLASS_OBJECT &&
          reference.nodeClass != UA_NODECLASS_VARIABLE)
        continue;
      const UA_NodeId* target = &reference.nodeId.nodeId;
      if (!path.insert(target).second) continue;
      Walk(client, *target, path);
      path.erase(target);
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
  ids[0].nodeId = ids[1].nodeId = UA_NS0ID(SERVER_SERVERSTATUS_BUILDINFO);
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

int main(int argc, char** argv) {
  if (argc > 1) maxBrowses = std::atol(argv[1]);
  const Clock::time_point start = Clock::now();
  UA_Client* client = UA_Client_new();
  const UA_StatusCode status = UA_Client_connect(client, "opc.tcp://127.0.0.1:4840");
  if (status != UA_STATUSCODE_GOOD) {
    std::fprintf(stderr, "connect failed: %s\n", UA_StatusCode_name(status));
    return 1;
  }
  const double connect = MillisecondsSince(start);
  Clock::time_point phase = Clock::now();
  const UA_NodeId objectsFolder = UA_NS0ID(OBJECTSFOLDER);
  Path path{&objectsFolder};
  Walk(client, objectsFolder, path);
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
               "\"browses\":%ld,\"lines\":%ld,\"complete\":%s}\n",
               connect, walk, identity, disconnect, browses, lines, complete ? "true" : "false");
  return 0;
}
