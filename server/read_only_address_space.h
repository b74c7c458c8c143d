// Clients may browse, read, subscribe and call the Server object's methods,
// but change nothing: AddNodes, AddReferences, DeleteNodes and
// DeleteReferences are refused for every session (BadUserAccessDenied), as
// writes already are by the nodes' access levels. Each refusal is logged
// with the service and the session, a few per second per session at most
// (RefusalThrottle); those passed over are counted when the session closes.
//
// Only what a client asks is refused. The stack does node management of its
// own under a client's session too (CreateSubscription adds the
// subscription's diagnostics node, and a reference to it from the
// SubscriptionDiagnosticsArray, through the same access control), so the
// guard follows which service the stack is serving: it refuses while a node
// management request of a client is served, and lets the stack's own work
// under any other request pass. Outside any request it refuses, as the stack
// does none there under a session. The server's own additions (its admin
// session) never reach the guard.
#pragma once

#include <open62541/server.h>

// Keeps the default access control's login and per-node rules, and takes
// node management from it. Once per configuration, before the run loop;
// passes the service notifications on to a callback set before it.
void KeepAddressSpaceReadOnly(UA_ServerConfig& config);
