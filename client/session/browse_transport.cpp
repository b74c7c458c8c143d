#include "client/session/browse_transport.h"

#include <open62541/client_highlevel_async.h>

#include <cstddef>
#include <utility>

#include "client/session/connection.h"

ClientBrowseTransport::ClientBrowseTransport(UA_Client* client) : client_(client) {}

// The request borrows the node ids, in an array kept from request to
// request (as a BorrowingRequest would, stack/records.h, without making
// the array anew): it owns nothing and is never cleared.
UA_StatusCode ClientBrowseTransport::Browse(const std::vector<const UA_NodeId*>& nodes,
                                            Ticket ticket) {
  descriptions_.assign(nodes.size(), UA_BrowseDescription{});
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    UA_BrowseDescription& description = descriptions_[i];
    description.nodeId = *nodes[i];
    description.browseDirection = UA_BROWSEDIRECTION_FORWARD;
    description.includeSubtypes = true;
    description.resultMask = UA_BROWSERESULTMASK_ALL;
  }
  UA_BrowseRequest request;
  UA_BrowseRequest_init(&request);
  request.nodesToBrowse = descriptions_.data();
  request.nodesToBrowseSize = descriptions_.size();
  return SendAsync(&UA_Client_sendAsyncBrowseRequest, client_, &request, inbox_, ticket);
}

UA_StatusCode ClientBrowseTransport::Next(const std::vector<const UA_ByteString*>& points,
                                          bool release, Ticket ticket) {
  std::vector<UA_ByteString> borrowed;
  borrowed.reserve(points.size());
  for (const UA_ByteString* point : points) borrowed.push_back(*point);
  BorrowingRequest request(UA_TYPES_BROWSENEXTREQUEST, std::move(borrowed),
                           &UA_BrowseNextRequest::continuationPoints,
                           &UA_BrowseNextRequest::continuationPointsSize);
  request->releaseContinuationPoints = release;
  return SendAsync(&UA_Client_sendAsyncBrowseNextRequest, client_, request.get(), inbox_, ticket);
}

// Replies that arrived speak for themselves, a closed channel among them.
UA_StatusCode ClientBrowseTransport::Pump(std::deque<BrowseReply>& replies, Wait wait) {
  const UA_StatusCode channel = PumpEvents(client_, wait == Wait::kAWhile ? kEventWaitMs : 0,
                                           [this] { return !inbox_->replies.empty(); });
  const bool arrived = !inbox_->replies.empty();
  for (BrowseReply& reply : inbox_->replies) replies.push_back(std::move(reply));
  inbox_->replies.clear();
  return arrived ? UA_STATUSCODE_GOOD : channel;
}

UA_StatusCode ClientBrowseTransport::LostConnection(UA_StatusCode status) {
  return ConnectionLostStatus(client_, status);
}
