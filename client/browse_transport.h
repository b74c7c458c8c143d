// The walk's one way to the server: browse these nodes; follow or release
// these points. Replies come back in the order they arrive, each with the
// ticket of its request.
#pragma once

#include <open62541/types.h>

#include <deque>
#include <vector>

#include "client/ticket.h"
#include "stack/records.h"

// The results array of a Browse or BrowseNext response, taken over from it.
using BrowseResults = ScopedArray<UA_BrowseResult>;

struct BrowseReply {
  Ticket ticket;
  UA_StatusCode serviceResult;
  BrowseResults results;
};

class BrowseTransport {
 public:
  virtual ~BrowseTransport() = default;

  // Each returns Good once the request is on its way; its reply follows.
  virtual UA_StatusCode Browse(const std::vector<const UA_NodeId*>& nodes, Ticket ticket) = 0;
  virtual UA_StatusCode Next(const std::vector<const UA_ByteString*>& points, bool release,
                             Ticket ticket) = 0;

  // Handles what has arrived, waiting a while when nothing has; the replies
  // go to `replies`. Returns Good, or how the connection was lost.
  virtual UA_StatusCode Await(std::deque<BrowseReply>& replies) = 0;

  // Handles what has arrived without waiting; as Await otherwise.
  virtual UA_StatusCode Poll(std::deque<BrowseReply>& replies) = 0;

  // Good, or how the connection was lost, given a reply's service result.
  virtual UA_StatusCode Loss(UA_StatusCode serviceResult) = 0;
};
