// The client's event loop as the walk and the reads use it, and replies to
// asynchronous requests that reach their caller only while it waits for them.
#pragma once

#include <open62541/client.h>

#include <functional>
#include <memory>
#include <utility>

#include "client/ticket.h"

// Handles the client's events: first what is due without waiting (a
// connection that closes leaves its last events to this round; a security
// token near its end is renewed), then, unless
// `arrived()` holds by then or `waitMs` is 0, waits up to `waitMs` for more.
// Returns Good, or BadConnectionClosed once the secure channel is closed.
UA_StatusCode RunClientEvents(UA_Client* client, UA_UInt32 waitMs,
                              const std::function<bool()>& arrived);

// One wait for events while requests are out; any event ends it sooner.
constexpr UA_UInt32 kClientEventWaitMs = 100;

// The userdata of one asynchronous request: the stack owns it from the send
// until it calls Deliver, which it does once, also when the request times
// out or the connection closes. The reply goes to the inbox if the inbox
// still lives; a caller that has gone is never written to.
template <typename Inbox, typename Response>
struct ReplySlot {
  std::weak_ptr<Inbox> inbox;
  Ticket ticket;

  static void Deliver(UA_Client*, void* userdata, UA_UInt32, Response* response) {
    std::unique_ptr<ReplySlot> slot(static_cast<ReplySlot*>(userdata));
    if (const std::shared_ptr<Inbox> alive = slot->inbox.lock())
      alive->Receive(slot->ticket, *response);
  }

  // Sends with `send(callback, userdata)`; the slot goes back when the send
  // fails, as the stack then never calls back.
  template <typename Sender>
  static UA_StatusCode Send(const std::shared_ptr<Inbox>& inbox, Ticket ticket, Sender send) {
    auto slot = std::make_unique<ReplySlot>(ReplySlot{inbox, ticket});
    const UA_StatusCode sent = send(&ReplySlot::Deliver, slot.get());
    if (sent == UA_STATUSCODE_GOOD) slot.release();
    return sent;
  }
};
