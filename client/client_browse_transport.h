// The walk's browse requests over a connected client, sent with the stack's
// asynchronous service calls.
#pragma once

#include <open62541/client.h>

#include <deque>
#include <memory>
#include <vector>

#include "client/browse_transport.h"

class ClientBrowseTransport : public BrowseTransport {
 public:
  explicit ClientBrowseTransport(UA_Client* client);

  UA_StatusCode Browse(const std::vector<const UA_NodeId*>& nodes, Ticket ticket) override;
  UA_StatusCode Next(const std::vector<const UA_ByteString*>& points, bool release,
                     Ticket ticket) override;
  UA_StatusCode Await(std::deque<BrowseReply>& replies) override;
  UA_StatusCode Poll(std::deque<BrowseReply>& replies) override;
  UA_StatusCode Loss(UA_StatusCode serviceResult) override;

  // Where the stack's callbacks leave the replies. The transport alone holds
  // it: replies that arrive after the walk has gone are dropped.
  struct Inbox {
    void Receive(Ticket ticket, UA_BrowseResponse& response);
    void Receive(Ticket ticket, UA_BrowseNextResponse& response);
    std::deque<BrowseReply> replies;
  };

 private:
  UA_StatusCode Handle(UA_UInt32 waitMs, std::deque<BrowseReply>& replies);

  UA_Client* client_;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
};
