// The sizes of the walk's requests: our own, and the server's limits read
// from its ServerCapabilities while the walk starts.
#pragma once

#include <open62541/types.h>

#include <cstddef>

struct BrowseLimits {
  std::size_t nodesPerBrowse;      // at most this many nodes in one request
  std::size_t continuationPoints;  // 0: the server names no limit
  std::size_t requestsInFlight;    // Browse requests out at once
  std::size_t pagesPerNode;        // BrowseNext pages followed for one node at most
};

// Many small requests rather than a few large ones: an open62541 server
// spends several times the work per node on requests of more than about 130
// nodes (each node's result starts at a fixed size, and a large request's
// memory is faulted in afresh every time). With 50 out at once, 5,000 nodes
// are on their way, enough to keep a server busy across a slow link. Paging
// beyond 50,000 pages for one node is taken as a server that does not stop;
// the node keeps the references it has.
constexpr BrowseLimits kOwnLimits{100, 0, 50, 50000};

// Until the server's limits are in: one node, one request.
constexpr BrowseLimits kUntilLimitsKnown{1, 0, 1, kOwnLimits.pagesPerNode};

// Our own limits within the server's, from the read of its
// MaxNodesPerBrowse and MaxBrowseContinuationPoints values, in this order;
// a value that is missing, not Good or 0 sets no limit.
BrowseLimits BrowseLimitsFrom(const UA_ReadResponse& response);
