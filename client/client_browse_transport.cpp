/*
 * Sends Browse and BrowseNext requests through the client's asynchronous calls and passes their
 * replies on to the walk. Each send leaves a reply slot with the stack; while Handle runs the
 * client's events, the slot's callback puts the response into the shared inbox, and Handle then
 * moves what is queued there to the caller's queue. That queue is filled only during Await or
 * Poll, so a caller has to keep calling one of them after a send. The client is held as a plain
 * pointer and must outlive the transport's use of it.
 */
#include "client/client_browse_transport.h"

#include <open62541/client_highlevel_async.h>

#include <cstddef>
#include <utility>

#include "client/client_events.h"
#include "client/connection_state.h"
#include "stack/records.h"

namespace {

using BrowseSlot = ReplySlot<ClientBrowseTransport::Inbox, UA_BrowseResponse>;
using BrowseNextSlot = ReplySlot<ClientBrowseTransport::Inbox, UA_BrowseNextResponse>;

}  // namespace

ClientBrowseTransport::ClientBrowseTransport(UA_Client* client) : client_(client) {}

// The requests borrow the node ids and the continuation points: each is
// encoded before its send returns, so there is nothing to copy or release.
UA_StatusCode ClientBrowseTransport::Browse(const std::vector<const UA_NodeId*>& nodes,
                                            Ticket ticket) {
  // The zeroed descriptions leave the reference type null and the node class mask 0, which in OPC
  // UA ask for references of every type to nodes of every class.
  std::vector<UA_BrowseDescription> descriptions(nodes.size(), UA_BrowseDescription{});
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    UA_BrowseDescription& description = descriptions[i];
    description.nodeId = *nodes[i];
    description.browseDirection = UA_BROWSEDIRECTION_FORWARD;
    description.includeSubtypes = true;
    description.resultMask = UA_BROWSERESULTMASK_ALL;
  }
  BorrowingRequest request(UA_TYPES_BROWSEREQUEST, std::move(descriptions),
                           &UA_BrowseRequest::nodesToBrowse, &UA_BrowseRequest::nodesToBrowseSize);
  // The last argument, null, declines the stack's request id: the ticket in the slot matches the
  // reply. A failed send queues no reply, so the returned status is all the caller hears of it.
  return BrowseSlot::Send(inbox_, ticket, [&](auto callback, void* slot) {
    return UA_Client_sendAsyncBrowseRequest(client_, request.get(), callback, slot, nullptr);
  });
}

UA_StatusCode ClientBrowseTransport::Next(const std::vector<const UA_ByteString*>& points,
                                          bool release, Ticket ticket) {
  std::vector<UA_ByteString> borrowed;
  borrowed.reserve(points.size());
  for (const UA_ByteString* point : points) borrowed.push_back(*point);
  BorrowingRequest request(UA_TYPES_BROWSENEXTREQUEST, std::move(borrowed),
                           &UA_BrowseNextRequest::continuationPoints,
                           &UA_BrowseNextRequest::continuationPointsSize);
  // With true the server frees the points and sends no more references; with false it continues
  // each browse where it stopped.
  request->releaseContinuationPoints = release;
  return BrowseNextSlot::Send(inbox_, ticket, [&](auto callback, void* slot) {
    return UA_Client_sendAsyncBrowseNextRequest(client_, request.get(), callback, slot, nullptr);
  });
}

UA_StatusCode ClientBrowseTransport::Await(std::deque<BrowseReply>& replies) {
  return Handle(kClientEventWaitMs, replies);
}

UA_StatusCode ClientBrowseTransport::Poll(std::deque<BrowseReply>& replies) {
  return Handle(0, replies);
}

// Replies that arrived speak for themselves, a closed channel among them.
UA_StatusCode ClientBrowseTransport::Handle(UA_UInt32 waitMs, std::deque<BrowseReply>& replies) {
  const UA_StatusCode channel =
      RunClientEvents(client_, waitMs, [this] { return !inbox_->replies.empty(); });
  // Noted before the inbox is emptied, as the result depends on it. If two replies came in and the
  // channel then closed, this call returns Good with both; a later call that finds the inbox empty
  // and the channel still closed reports BadConnectionClosed.
  const bool arrived = !inbox_->replies.empty();
  for (BrowseReply& reply : inbox_->replies) replies.push_back(std::move(reply));
  inbox_->replies.clear();
  return arrived ? UA_STATUSCODE_GOOD : channel;
}

UA_StatusCode ClientBrowseTransport::Loss(UA_StatusCode serviceResult) {
  return ConnectionLostStatus(client_, serviceResult);
}

void ClientBrowseTransport::Inbox::Receive(Ticket ticket, UA_BrowseResponse& response) {
  // A failed service is queued as well, with its service result, so its ticket is still answered.
  replies.push_back(
      {ticket, response.responseHeader.serviceResult,
       BrowseResults::TakeOver(response.results, response.resultsSize, UA_TYPES_BROWSERESULT)});
}

void ClientBrowseTransport::Inbox::Receive(Ticket ticket, UA_BrowseNextResponse& response) {
  replies.push_back(
      {ticket, response.responseHeader.serviceResult,
       BrowseResults::TakeOver(response.results, response.resultsSize, UA_TYPES_BROWSERESULT)});
}
