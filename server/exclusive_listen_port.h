// The listening port is this server's alone, and yet a restarted server binds
// it at once, while connections of its last run wait out TIME_WAIT.
#pragma once

// The value for the stack's tcpReuseAddr. On POSIX systems true: SO_REUSEADDR
// lets the restart bind, and this process's own setsockopt drops the
// SO_REUSEPORT that the stack sets with it (exclusive_listen_port_posix.cpp).
// On Windows false: there SO_REUSEADDR itself would let another socket take
// the port, and a restart needs no option.
bool ListeningAddressReusable();
