// Servers and clients whose stack logs through ConsoleLogger from their first
// line on: the logger is in the configuration before the default
// configuration builds the event loop, its connection managers and the
// security policies, all of which log.
#pragma once

#include "stack/records.h"

// A server with the library's default configuration; null when the stack
// cannot make one.
ServerObject NewLoggedServer();

// A client with the library's default configuration; null when the stack
// cannot make one.
ClientObject NewLoggedClient();
