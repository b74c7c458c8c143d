// The walk's one way to the server: browse these nodes; follow or release
// these points; pump the client's events for the replies. Replies come back
// in the order they arrive, each with the ticket of its request.
#pragma once

#include <open62541/client.h>

#include <deque>
#include <memory>
#include <vector>

#include "client/session/async_request.h"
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

  // Handles what has arrived; with kAWhile, when nothing has, waits a while
  // for it. The replies go to `replies`. Returns Good, or how the connection
  // was lost.
  enum class Wait { kNo, kAWhile };
  virtual UA_StatusCode Pump(std::deque<BrowseReply>& replies, Wait wait) = 0;

  // Good, or how the connection was lost, given the status of a send or a
  // reply's service result.
  virtual UA_StatusCode LostConnection(UA_StatusCode status) = 0;
};

// The transport over a connected client, with the stack's asynchronous
// service calls.
class ClientBrowseTransport : public BrowseTransport {
 public:
  explicit ClientBrowseTransport(UA_Client* client);

  UA_StatusCode Browse(const std::vector<const UA_NodeId*>& nodes, Ticket ticket) override;
  UA_StatusCode Next(const std::vector<const UA_ByteString*>& points, bool release,
                     Ticket ticket) override;
  UA_StatusCode Pump(std::deque<BrowseReply>& replies, Wait wait) override;
  UA_StatusCode LostConnection(UA_StatusCode status) override;

  // Where the stack's callbacks leave the replies. The transport alone holds
  // it: replies that arrive after the transport has gone are dropped.
  struct Inbox {
    template <typename Response>
    void Receive(Ticket ticket, Response& response) {
      replies.push_back(
          {ticket, response.responseHeader.serviceResult,
           BrowseResults::TakeOver(response.results, response.resultsSize, UA_TYPES_BROWSERESULT)});
    }
    std::deque<BrowseReply> replies;
  };

 private:
  UA_Client* client_;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::vector<UA_BrowseDescription> descriptions_;  // the last Browse's
};
