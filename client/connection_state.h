// Whether a connected client can still send requests.
#pragma once

#include <open62541/client.h>

// Good while the session can take requests; otherwise the status with which
// the connection was lost, from the service result of the last request or
// the client's state. A request that timed out counts as lost: the server no
// longer serves this client, and asking again would cost a time-out per
// request. A synchronous service call on a closed channel would open a new
// one, so nothing is sent once this is not Good.
UA_StatusCode ConnectionLostStatus(UA_Client* client,
                                   UA_StatusCode serviceResult = UA_STATUSCODE_GOOD);
