#include "client/session/attribute_read.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "client/session/async_request.h"
#include "client/session/connection.h"

struct PendingReads::Inbox {
  explicit Inbox(std::size_t count) : answered(count, false), outstanding(count) {
    for (std::size_t i = 0; i < count; ++i) responses.emplace_back(UA_TYPES_READRESPONSE);
  }
  void Receive(Ticket ticket, UA_ReadResponse& response) {
    responses[ticket] = ScopedRecord<UA_ReadResponse>::TakeOver(response, UA_TYPES_READRESPONSE);
    Answered(ticket);
  }
  void Answered(Ticket ticket) {
    answered[ticket] = true;
    --outstanding;
  }
  std::vector<ScopedRecord<UA_ReadResponse>> responses;
  std::vector<bool> answered;
  std::size_t outstanding;
};

namespace {

// The request borrows the caller's node ids.
UA_StatusCode SendRead(UA_Client* client, const ReadRequestNodes& nodes,
                       const std::shared_ptr<PendingReads::Inbox>& inbox, Ticket ticket) {
  std::vector<UA_ReadValueId> values(nodes.size(), UA_ReadValueId{});
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    values[i].nodeId = nodes[i].node;
    values[i].attributeId = nodes[i].attribute;
  }
  BorrowingRequest request(UA_TYPES_READREQUEST, std::move(values), &UA_ReadRequest::nodesToRead,
                           &UA_ReadRequest::nodesToReadSize);
  return SendAsync(&UA_Client_sendAsyncReadRequest, client, request.get(), inbox, ticket);
}

}  // namespace

PendingReads::PendingReads(UA_Client* client, const std::vector<ReadRequestNodes>& requests)
    : client_(client), inbox_(std::make_shared<Inbox>(requests.size())) {
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const UA_StatusCode sent = SendRead(client, requests[i], inbox_, i);
    if (sent != UA_STATUSCODE_GOOD) {
      inbox_->responses[i]->responseHeader.serviceResult = sent;
      inbox_->Answered(i);
    }
  }
}

bool PendingReads::Arrived() const { return inbox_->outstanding == 0; }

std::vector<ScopedRecord<UA_ReadResponse>> PendingReads::WaitForAll() {
  const UA_StatusCode channel = PumpUntil(client_, [this] { return Arrived(); });
  if (channel != UA_STATUSCODE_GOOD)
    for (std::size_t i = 0; i < inbox_->answered.size(); ++i)
      if (!inbox_->answered[i]) inbox_->responses[i]->responseHeader.serviceResult = channel;
  return std::move(inbox_->responses);
}

std::vector<ScopedRecord<UA_ReadResponse>> ReadAttributes(
    UA_Client* client, const std::vector<ReadRequestNodes>& requests) {
  return PendingReads(client, requests).WaitForAll();
}
