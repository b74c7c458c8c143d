// Clients may browse, read, subscribe and call the Server object's methods,
// but change nothing: AddNodes, AddReferences, DeleteNodes and
// DeleteReferences are refused for every session (BadUserAccessDenied), as
// writes already are by the nodes' access levels. Each refusal is logged
// with the service and the session, a few per second per session at most
// (RefusalThrottle). The server's own additions are not affected.
#pragma once

#include <open62541/server.h>

// Keeps the default access control's login and per-node rules, and takes
// node management from it. Once per configuration, before the run loop.
void KeepAddressSpaceReadOnly(UA_ServerConfig& config);
