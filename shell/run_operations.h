// The three run operations, one per mode. Each prints its own lines and lets
// what it does not handle pass as an exception.
#pragma once

void RunLinkageTest();
void RunLiveServer();
void RunLiveClient();

// A run operation that ends in a failure it has already reported on the
// console asks for this exit code instead of 0.
void RequestExitCode(int code);
int RequestedExitCode();
