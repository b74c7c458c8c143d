// What one client may ask of the server in one message and one request,
// sized so that no legitimate client of this server comes near them and no
// client can make the server hold much more than a few megabytes for it
// (the figures are in client_limits.cpp and doc/behaviour.md). A request over
// an operation limit is answered at once with BadTooManyOperations; a message
// over the size or chunk limit ends its connection with the stack's error.
#pragma once

#include <open62541/server.h>

void LimitClientRequests(UA_ServerConfig& config);
