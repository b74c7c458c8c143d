// The server's log, bounded against its clients: what they make it log
// goes through one LogBudget for the whole server while it serves, and no
// log line waits for the console (a LogWithoutWaiting with the bound and
// count line below lives from before the server is made until after it is
// deleted): the held lines are written out from the server's own loop as
// the output takes them.
#pragma once

#include <open62541/server.h>

#include <cstddef>
#include <string>

// Held while the console takes nothing, on top of what the pipe or console
// takes itself: about 80 lines.
constexpr std::size_t kHeldServerLogBytes = 16 * 1024;

// The line that counts what the console dropped.
std::string DroppedLinesLine(std::size_t lines);

// Adds the server's callback that writes held lines out, and the budget's
// count when due, every few milliseconds.
void WriteLogFromLoop(UA_Server* server);

// Handed each state of the server's life cycle: the budget applies while
// the server has started and not begun to stop, so that its own lines
// before and after stay as they are. At the stop, what it passed over is
// counted.
void FollowLog(UA_LifecycleState state);
