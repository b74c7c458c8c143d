// Load for the server benchmarks, against opc.tcp://127.0.0.1:4840:
//   read_load single N     N reads of ns=1;s=ADC_Channel_0, one per request
//   read_load batch N      the same N reads, 1,000 per request
//   read_load sessions N   opens N sessions, prints "open", holds them until
//                          standard input ends
// Prints the elapsed seconds of the reads as one JSON line.
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

UA_Client* Connect() {
  UA_Client* client = UA_Client_new();
  UA_ClientConfig_setDefault(UA_Client_getConfig(client));
  UA_Client_getConfig(client)->logging->log = nullptr;
  if (UA_Client_connect(client, "opc.tcp://127.0.0.1:4840") != UA_STATUSCODE_GOOD) {
    std::fprintf(stderr, "cannot connect\n");
    std::exit(1);
  }
  return client;
}

bool ReadBatch(UA_Client* client, size_t count) {
  std::vector<UA_ReadValueId> ids(count);
  for (UA_ReadValueId& id : ids) {
    UA_ReadValueId_init(&id);
    id.nodeId = UA_NODEID_STRING(1, const_cast<char*>("ADC_Channel_0"));
    id.attributeId = UA_ATTRIBUTEID_VALUE;
  }
  UA_ReadRequest request;
  UA_ReadRequest_init(&request);
  request.nodesToRead = ids.data();
  request.nodesToReadSize = count;
  UA_ReadResponse response = UA_Client_Service_read(client, request);
  bool good =
      response.responseHeader.serviceResult == UA_STATUSCODE_GOOD && response.resultsSize == count;
  for (size_t i = 0; good && i < count; ++i) good = response.results[i].hasValue;
  UA_ReadResponse_clear(&response);
  return good;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const long count = std::atol(argv[2]);
  if (std::strcmp(argv[1], "sessions") == 0) {
    std::vector<UA_Client*> clients;
    for (long i = 0; i < count; ++i) clients.push_back(Connect());
    std::printf("open\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    for (UA_Client* client : clients) {
      UA_Client_disconnect(client);
      UA_Client_delete(client);
    }
    return 0;
  }
  const size_t perRequest = std::strcmp(argv[1], "batch") == 0 ? 1000 : 1;
  UA_Client* client = Connect();
  const auto start = std::chrono::steady_clock::now();
  for (long done = 0; done < count; done += static_cast<long>(perRequest)) {
    if (!ReadBatch(client, perRequest)) {
      std::fprintf(stderr, "read failed\n");
      return 1;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  UA_Client_disconnect(client);
  UA_Client_delete(client);
  std::printf("{\"reads\":%ld,\"seconds\":%.6f}\n", count, seconds);
  return 0;
}
