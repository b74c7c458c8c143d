// The name a client gave its session, for the log (the logger shows the
// client's text safely).
#pragma once

#include <open62541/server.h>

// Empty when the session is gone or has no name. Points into the session,
// valid while the server holds it and no service runs.
UA_String SessionName(UA_Server* server, const UA_NodeId& session);
