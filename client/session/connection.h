// The connected client's life outside its requests: its state, its event
// loop and the waits built on it, and its end.
#pragma once

#include <open62541/client.h>

#include <chrono>
#include <functional>

// The client's state as the stack tells it.
struct ClientState {
  UA_SecureChannelState channel;
  UA_SessionState session;
  UA_StatusCode connection;
};

// The one rule for a lost connection, given the status of a send or of a
// reply (Good when there is none): the connection is lost when that status
// tells of it or the session can no longer take requests. Good while it
// holds; otherwise the loss, told by the status if it is one, else by the
// client's connect status, else as BadConnectionClosed. A request that timed
// out counts as lost: the server no longer serves this client, and asking
// again would cost a time-out per request. A reply's own failure (a node
// unknown, too many operations) is no loss. A synchronous service call on a
// closed channel would open a new one, so nothing is sent once this is not
// Good.
UA_StatusCode ConnectionLostStatus(const ClientState& state, UA_StatusCode status);
UA_StatusCode ConnectionLostStatus(UA_Client* client, UA_StatusCode status = UA_STATUSCODE_GOOD);

// One pump of the client's events: first what is due without waiting (a
// connection that closes leaves its last events to this pump; a security
// token near its end is renewed), then, unless `noNeedToWait()` holds by then or
// `waitMs` is 0, a wait of up to `waitMs` for more. Returns Good while the
// secure channel is there; once it is closed (no event comes after that), the
// loss as ConnectionLostStatus tells it: BadConnectionClosed.
UA_StatusCode PumpEvents(UA_Client* client, UA_UInt32 waitMs,
                         const std::function<bool()>& noNeedToWait);

// What is due of the client's events, without waiting: renewing the secure
// channel, replies already on the way (each goes to the one who sent its
// request). Sends no request but the renewal; nothing once the connection
// is lost.
// The client is served so while its output waits for a reader.
void ServeDueEvents(UA_Client* client);

// One wait for events while requests are out; any event ends it sooner.
constexpr UA_UInt32 kEventWaitMs = 100;

// Pumps the client's events until `done()` holds (Good), the secure channel
// closes (BadConnectionClosed) or `deadline` passes (BadTimeout); a pump
// waits for events only while `worthWaiting()` holds.
UA_StatusCode PumpUntil(UA_Client* client, const std::function<bool()>& done,
                        const std::function<bool()>& worthWaiting,
                        std::chrono::steady_clock::time_point deadline);
// The same with no deadline but the stack's own request time-out, waiting
// while not done.
UA_StatusCode PumpUntil(UA_Client* client, const std::function<bool()>& done);

// Connects to `endpointUrl`; a lost connection then stays lost, the stack is
// not to open a new one.
UA_StatusCode Connect(UA_Client* client, const char* endpointUrl);

// Ends the connection `lost` tells of: a server that stopped answering
// (BadTimeout) gets no more requests, its secure channel is closed without
// closing the session first; otherwise the session is closed too.
void Close(UA_Client* client, UA_StatusCode lost);
