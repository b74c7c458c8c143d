#include "client/client_events.h"

UA_StatusCode RunClientEvents(UA_Client* client, UA_UInt32 waitMs,
                              const std::function<bool()>& arrived) {
  UA_Client_run_iterate(client, 0);
  if (waitMs != 0 && !arrived()) UA_Client_run_iterate(client, waitMs);
  UA_SecureChannelState channel;
  UA_Client_getState(client, &channel, nullptr, nullptr);
  return channel == UA_SECURECHANNELSTATE_CLOSED ? UA_STATUSCODE_BADCONNECTIONCLOSED
                                                 : UA_STATUSCODE_GOOD;
}
