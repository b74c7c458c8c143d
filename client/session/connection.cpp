#include "client/session/connection.h"

#include <open62541/client_highlevel_async.h>

namespace {

ClientState StateOf(UA_Client* client) {
  ClientState state{};
  UA_Client_getState(client, &state.channel, &state.session, &state.connection);
  return state;
}

// The statuses that tell of a lost connection whatever the client's state:
// the stack's own for a channel or session gone, and a request's time-out.
bool TellsOfLostConnection(UA_StatusCode status) {
  switch (status) {
    case UA_STATUSCODE_BADCONNECTIONCLOSED:
    case UA_STATUSCODE_BADSECURECHANNELCLOSED:
    case UA_STATUSCODE_BADSECURECHANNELIDINVALID:
    case UA_STATUSCODE_BADSERVERNOTCONNECTED:
    case UA_STATUSCODE_BADNOTCONNECTED:
    case UA_STATUSCODE_BADSESSIONIDINVALID:
    case UA_STATUSCODE_BADSESSIONCLOSED:
    case UA_STATUSCODE_BADSESSIONNOTACTIVATED:
    case UA_STATUSCODE_BADCOMMUNICATIONERROR:
    case UA_STATUSCODE_BADDISCONNECT:
    case UA_STATUSCODE_BADTIMEOUT:
      return true;
    default:
      return false;
  }
}

bool TakesRequests(const ClientState& state) {
  return state.channel == UA_SECURECHANNELSTATE_OPEN &&
         state.session == UA_SESSIONSTATE_ACTIVATED && state.connection == UA_STATUSCODE_GOOD;
}

// The stack itself ends the wait for the server's answer to CloseSession
// after its request time-out; this bounds the whole close.
constexpr std::chrono::seconds kDisconnectLimit{10};

// Closes the session and the secure channel without the stack's own waiting
// loop, which sleeps up to 100 ms more once the channel is closing: from
// then on the remaining events are handled without waiting.
void Disconnect(UA_Client* client) {
  UA_Client_disconnectAsync(client);
  PumpUntil(
      client, [] { return false; },
      [client] {
        const ClientState state = StateOf(client);
        return state.channel != UA_SECURECHANNELSTATE_CLOSED &&
               state.session == UA_SESSIONSTATE_CLOSING;
      },
      std::chrono::steady_clock::now() + kDisconnectLimit);
}

}  // namespace

UA_StatusCode ConnectionLostStatus(const ClientState& state, UA_StatusCode status) {
  if (!TellsOfLostConnection(status) && TakesRequests(state)) return UA_STATUSCODE_GOOD;
  if (status != UA_STATUSCODE_GOOD) return status;
  return state.connection != UA_STATUSCODE_GOOD ? state.connection
                                                : UA_STATUSCODE_BADCONNECTIONCLOSED;
}

UA_StatusCode ConnectionLostStatus(UA_Client* client, UA_StatusCode status) {
  return ConnectionLostStatus(StateOf(client), status);
}

// The stack renews the secure channel only as a request goes out or at its
// housekeeping, once a second: with tokens that live about a second, a walk
// that waits for a long answer would renew too late. Asked every pump, the
// renewal goes out once three quarters of the token's life have passed.
UA_StatusCode PumpEvents(UA_Client* client, UA_UInt32 waitMs,
                         const std::function<bool()>& noNeedToWait) {
  UA_Client_renewSecureChannel(client);
  UA_Client_run_iterate(client, 0);
  if (waitMs != 0 && !noNeedToWait()) UA_Client_run_iterate(client, waitMs);
  const ClientState state = StateOf(client);
  return state.channel == UA_SECURECHANNELSTATE_CLOSED
             ? ConnectionLostStatus(state, UA_STATUSCODE_BADCONNECTIONCLOSED)
             : UA_STATUSCODE_GOOD;
}

void ServeDueEvents(UA_Client* client) {
  if (ConnectionLostStatus(client) == UA_STATUSCODE_GOOD)
    PumpEvents(client, 0, [] { return true; });
}

UA_StatusCode PumpUntil(UA_Client* client, const std::function<bool()>& done,
                        const std::function<bool()>& worthWaiting,
                        std::chrono::steady_clock::time_point deadline) {
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return UA_STATUSCODE_BADTIMEOUT;
    const UA_StatusCode channel =
        PumpEvents(client, kEventWaitMs, [&worthWaiting] { return !worthWaiting(); });
    if (channel != UA_STATUSCODE_GOOD) return done() ? UA_STATUSCODE_GOOD : channel;
  }
  return UA_STATUSCODE_GOOD;
}

UA_StatusCode PumpUntil(UA_Client* client, const std::function<bool()>& done) {
  return PumpUntil(
      client, done, [&done] { return !done(); }, std::chrono::steady_clock::time_point::max());
}

UA_StatusCode Connect(UA_Client* client, const char* endpointUrl) {
  const UA_StatusCode status = UA_Client_connect(client, endpointUrl);
  if (status == UA_STATUSCODE_GOOD) UA_Client_getConfig(client)->noReconnect = true;
  return status;
}

void Close(UA_Client* client, UA_StatusCode lost) {
  if (lost == UA_STATUSCODE_BADTIMEOUT)
    UA_Client_disconnectSecureChannel(client);
  else
    Disconnect(client);
}
