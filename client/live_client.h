// The live client mode.
#pragma once

// Connects to opc.tcp://127.0.0.1:4840, writes the walk and the identity
// report, and disconnects. When the connection is lost, it says so and asks
// for exit code 1.
void RunLiveClient();
