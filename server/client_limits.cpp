#include "server/client_limits.h"

namespace {

// A message, whether request or reply: a Browse at its limit is about 20 kB,
// a Read at its limit about 250 kB and its reply of Doubles about 200 kB.
// 2 MiB still lets a Browse of 100,000 nodes (1.9 MB) arrive, to be turned
// down by its count with the connection kept, and bounds what the stack
// holds of a message whose last chunk never comes: 2 MiB per channel, 200 MiB
// with every one of the stack's 100 channels at it.
constexpr UA_UInt32 kMaxMessageBytes = 2 * 1024 * 1024;
// That message in the smallest chunks a peer may choose (8 KiB).
constexpr UA_UInt32 kMaxChunksPerMessage = kMaxMessageBytes / 8192;

// Nodes per request. Our own client browses 100 nodes at a time; each node of
// a Browse costs the stack about 4 kB while it answers.
constexpr UA_UInt32 kMaxNodesPerBrowse = 1000;
constexpr UA_UInt32 kMaxNodesPerRead = 10000;
constexpr UA_UInt32 kMaxNodesPerTranslateBrowsePaths = 1000;
constexpr UA_UInt32 kMaxNodesPerRegisterNodes = 1000;
constexpr UA_UInt32 kMaxMonitoredItemsPerCall = 1000;
constexpr UA_UInt32 kMaxNodesPerMethodCall = 100;
// Refused one by one in any case (read_only_address_space.h).
constexpr UA_UInt32 kMaxNodesPerWrite = 1000;
constexpr UA_UInt32 kMaxNodesPerNodeManagement = 100;

}  // namespace

void LimitClientRequests(UA_ServerConfig& config) {
  config.tcpMaxMsgSize = kMaxMessageBytes;
  config.tcpMaxChunks = kMaxChunksPerMessage;
  config.maxNodesPerBrowse = kMaxNodesPerBrowse;
  config.maxNodesPerRead = kMaxNodesPerRead;
  config.maxNodesPerTranslateBrowsePathsToNodeIds = kMaxNodesPerTranslateBrowsePaths;
  config.maxNodesPerRegisterNodes = kMaxNodesPerRegisterNodes;
  config.maxMonitoredItemsPerCall = kMaxMonitoredItemsPerCall;
  config.maxNodesPerMethodCall = kMaxNodesPerMethodCall;
  config.maxNodesPerWrite = kMaxNodesPerWrite;
  config.maxNodesPerNodeManagement = kMaxNodesPerNodeManagement;
}
