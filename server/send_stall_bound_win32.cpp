// On Windows the stack's send comes from ws2_32.dll, bound when its DLL was
// loaded: no function of this process stands in for it, and no socket option
// bounds a wait on a non-blocking socket. Sends wait as the stack has them
// wait (doc/windows.md).
#include "server/send_stall_bound.h"

bool BoundSendStalls() { return false; }
