#include "client/client_events.h"

#include <open62541/client_highlevel_async.h>

// The stack renews the secure channel only as a request goes out or at its
// housekeeping, once a second: with tokens that live about a second, a walk
// that waits for a long answer would renew too late. Asked every round, the
// renewal goes out once three quarters of the token's life have passed.
UA_StatusCode RunClientEvents(UA_Client* client, UA_UInt32 waitMs,
                              const std::function<bool()>& arrived) {
  UA_Client_renewSecureChannel(client);
  UA_Client_run_iterate(client, 0);
  if (waitMs != 0 && !arrived()) UA_Client_run_iterate(client, waitMs);
  UA_SecureChannelState channel;
  UA_Client_getState(client, &channel, nullptr, nullptr);
  return channel == UA_SECURECHANNELSTATE_CLOSED ? UA_STATUSCODE_BADCONNECTIONCLOSED
                                                 : UA_STATUSCODE_GOOD;
}
