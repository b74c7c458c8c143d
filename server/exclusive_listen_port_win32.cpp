/*
 * Turns address reuse off for the listening socket in Windows builds.
 */
#include "server/exclusive_listen_port.h"

bool ListeningAddressReusable() { return false; }
