// The live server mode: a branded OPC UA server at opc.tcp://127.0.0.1:4840
// that runs until it is told to stop.
#pragma once

void RunLiveServer();
