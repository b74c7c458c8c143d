// Sessions of clients that went away give way to new clients. The stack
// keeps an activated session after its secure channel closes, so that its
// client may reactivate it on a new channel, until the session's timeout;
// with the table full, every new client was refused (BadTooManySessions)
// for that long. Now, whenever a new session fills the table, the session
// that has been without a channel the longest is closed (its subscriptions
// with it), so that the next client finds a place at once. A client that
// comes back before its session gave way reactivates it as before. The
// timeout the server grants is at most kMaxSessionTimeoutMs (the figures are
// in sessions_give_way.cpp and doc/behaviour.md).
#pragma once

#include <open62541/server.h>

// Once per configuration, before the run loop; passes the session
// notifications on to a callback set before it.
void LetSessionsGiveWay(UA_ServerConfig& config);
