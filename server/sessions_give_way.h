// Sessions of clients that went away give way to new clients. The stack
// keeps an activated session after its secure channel closes, so that its
// client may reactivate it on a new channel, until the session's timeout;
// with the table full, every new client was refused (BadTooManySessions)
// for that long. Now a CreateSession that finds the table full has one
// session give way first: the one that has been without a channel the
// longest, or else the oldest never activated (SessionTable says which),
// closed with its subscriptions; the new client gets its session at once.
// A client that comes back before its session gave way reactivates it as
// before. The
// timeout the server grants is at most kMaxSessionTimeoutMs (the figures are
// in sessions_give_way.cpp and doc/behaviour.md).
#pragma once

#include <open62541/server.h>

// Once per configuration, before the run loop; passes the session and
// service notifications on to the callbacks set before it.
void LetSessionsGiveWay(UA_ServerConfig& config);
