#include "client/live_client.h"

#include <open62541/client.h>

#include <chrono>
#include <string>

#include "client/browse_node.h"
#include "client/client_events.h"
#include "client/server_identity.h"
#include "foundation/console.h"
#include "foundation/exit_code.h"
#include "stack/logged_objects.h"
#include "stack/records.h"
#include "stack/text.h"

namespace {

constexpr char kEndpointUrl[] = "opc.tcp://127.0.0.1:4840";
// One wait for the server's answer to CloseSession; the stack itself ends the
// waiting after its request time-out.
constexpr UA_UInt32 kCloseWaitMs = 100;
constexpr std::chrono::seconds kDisconnectLimit{10};

// Closes the session and the secure channel without the stack's own waiting
// loop, which sleeps up to 100 ms more once the channel is closing: from
// then on the remaining events are handled without waiting.
void Disconnect(UA_Client* client) {
  UA_Client_disconnectAsync(client);
  const auto deadline = std::chrono::steady_clock::now() + kDisconnectLimit;
  const auto sessionClosing = [client] {
    UA_SecureChannelState channel;
    UA_SessionState session;
    UA_Client_getState(client, &channel, &session, nullptr);
    return channel != UA_SECURECHANNELSTATE_CLOSED && session == UA_SESSIONSTATE_CLOSING;
  };
  while (std::chrono::steady_clock::now() < deadline && RunClientEvents(client, kCloseWaitMs, [&] {
                                                          return !sessionClosing();
                                                        }) == UA_STATUSCODE_GOOD) {
  }
}

// A server that stopped answering gets no more requests: the secure channel
// is closed without closing the session first.
void Close(UA_Client* client, UA_StatusCode lost) {
  if (lost == UA_STATUSCODE_BADTIMEOUT)
    UA_Client_disconnectSecureChannel(client);
  else
    Disconnect(client);
}

}  // namespace

void RunLiveClient() {
  WriteLine(std::string("Connecting to ") + kEndpointUrl + "...");
  ClientObject client = NewLoggedClient();
  if (!client) {
    WriteLine("Failed to create the client instance.");
    return;
  }
  const UA_StatusCode status = UA_Client_connect(client.get(), kEndpointUrl);
  if (status != UA_STATUSCODE_GOOD) {
    WriteLine("Connection failed with status code: " + StatusCodeText(status));
    return;
  }
  // A lost connection ends the run; the stack is not to open a new one.
  UA_Client_getConfig(client.get())->noReconnect = true;
  WriteLine("Connected successfully! Mapping server properties...");
  WriteLine(std::string(52, '-'));
  const UA_NodeId objectsFolder = UA_NS0ID(OBJECTSFOLDER);
  UA_StatusCode lost = BrowseNode(client.get(), &objectsFolder, 0);
  if (lost == UA_STATUSCODE_GOOD) lost = PrintServerIdentity(client.get());
  if (lost != UA_STATUSCODE_GOOD) {
    WriteLine("Connection lost with status code: " + StatusCodeText(lost));
    RequestExitCode(1);
  }
  Close(client.get(), lost);
  WriteLine(std::string(52, '-'));
  WriteLine("Disconnected.");
}
