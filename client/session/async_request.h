// An asynchronous request of the client, its reply routed back to the one
// who sent it, by ticket: the one way every request of the live client goes.
#pragma once

#include <open62541/client.h>
#include <open62541/client_highlevel_async.h>

#include <cstdint>
#include <memory>

#include "stack/records.h"

// The number a request is sent with and its reply comes back with.
using Ticket = std::uint64_t;

// Sends `request` with the stack's asynchronous call `send` (one of the
// UA_Client_sendAsync*Request functions). The reply goes to
// `inbox->Receive(ticket, response)` if the inbox still lives; a sender that
// has gone is never written to. The stack owns the reply's slot from the
// send until it calls back, which it does once, also when the request times
// out or the connection closes; a send that fails keeps the slot here, as
// the stack then never calls back. The request is encoded before the send
// returns, so it may borrow what it points at.
template <typename Inbox, typename Request, typename Response>
UA_StatusCode SendAsync(UA_StatusCode (*send)(UA_Client*, Request*,
                                              void (*)(UA_Client*, void*, UA_UInt32, Response*),
                                              void*, UA_UInt32*),
                        UA_Client* client, Request* request, const std::shared_ptr<Inbox>& inbox,
                        Ticket ticket) {
  struct Slot {
    std::weak_ptr<Inbox> inbox;
    Ticket ticket;
    static void Deliver(UA_Client*, void* userdata, UA_UInt32, Response* response) {
      std::unique_ptr<Slot> slot(static_cast<Slot*>(userdata));
      if (const std::shared_ptr<Inbox> alive = slot->inbox.lock())
        alive->Receive(slot->ticket, *response);
    }
  };
  auto slot = std::make_unique<Slot>(Slot{inbox, ticket});
  const UA_StatusCode sent = send(client, request, &Slot::Deliver, slot.get(), nullptr);
  if (sent == UA_STATUSCODE_GOOD) slot.release();
  return sent;
}
