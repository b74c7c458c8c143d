// The process's exit code when a mode ends in a failure it has already
// reported on the console; 0 unless a mode asks for another.
#pragma once

void RequestExitCode(int code);
int RequestedExitCode();
