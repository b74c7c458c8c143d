// The stack's TCP connections of this server, served through
// ConnectionBacklogs (connection_backlog.h), so that the server's one thread
// never waits on a client's socket: the send, the close and the callback
// through which the stack's TCP connection manager hands the server what it
// receives are this file's, and pass through the backlogs. What is kept is
// sent, and what is held handed on, from a timer of the server's event loop,
// every few milliseconds while there is any.
#pragma once

#include <open62541/server.h>

// Before the run loop starts. False when the server has no TCP connection
// manager (its sends are then the stack's own).
bool ServeWithoutWaitingOnClients(UA_ServerConfig& config);

// The server is stopping: the connections it closes close at once, replies
// still kept or not.
void StopWaitingOnClosingConnections();
