// The program's one output layer. Every line ends in CR LF; right after the
// line end the stream is tested for a failure, which is raised as IoError.
// Our lines and the stack library's log lines share the C runtime's stdout
// stream, so they keep their order and never cut into each other.
#pragma once

#include <cstdio>
#include <string_view>

// Sets up the standard streams before the first line: standard output is
// handed to the system at each line end on a terminal, and collects in a
// 128-byte buffer, written whenever it fills, when redirected.
void PrepareConsole();

void WriteLine(std::string_view text);

// Discards input up to and including the next line feed; the end of input
// ends the wait as well. A read failure is raised as IoError.
void WaitForEnter();

// Writes out what standard output still holds. Returns 0, or the system's
// error code when that fails.
int FlushOutput();

// Exposed for tests: WriteLine and WaitForEnter on a stream of the caller's.
void WriteLineTo(std::FILE* stream, std::string_view text);
void WaitForEnterOn(std::FILE* stream);
