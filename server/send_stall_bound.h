// A client that stops reading its replies fills its socket, and from then on
// the stack's send waits for room, without a bound, on the one thread that
// serves every client. Once BoundSendStalls has run, such a send waits at
// most kSendStallLimit without a byte going out, then fails as timed out,
// and the stack closes that client's connection. A client that reads, however
// slowly, makes progress within the limit and is served in full.
#pragma once

#include <chrono>
#include <cstddef>

constexpr std::chrono::milliseconds kSendStallLimit{2000};

// From now on, in this process; until then (the client mode) sends wait as
// the stack has them wait. False when the stack's send could not be taken
// over (on Windows: no import of ws2_32's send found in the stack's DLL).
bool BoundSendStalls();

#ifndef _WIN32
#include <sys/types.h>
// The send that the stack calls once stalls are bounded, exposed for tests:
// `next` is the C library's send, called so that it does not block, on a
// blocking socket too; a socket without room is waited for, at most
// `stallLimit` without progress, then -1 with errno ETIMEDOUT.
using SendFunction = ssize_t (*)(int, const void*, std::size_t, int);
ssize_t SendWithinStallLimit(SendFunction next, int socket, const void* data, std::size_t length,
                             int flags, std::chrono::milliseconds stallLimit);
#endif
