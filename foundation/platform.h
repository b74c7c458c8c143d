// The few services that differ between operating systems. Each has one
// implementation per platform (platform_posix.cpp, platform_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The process's arguments after the program's own name, as UTF-8 texts.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The address of an exported data symbol of an already loaded module, found
// by the module's file name; null when the module or the symbol is missing.
// The file name is the stem shared by every version of the module
// ("libopen62541"): the platform adds its own prefix and suffix rules.
void* FindLoadedModuleSymbol(const char* moduleStem, const char* symbol);

// What the platform needs before the first line is written: on POSIX
// systems a closed pipe reports an error instead of ending the process
// (SIGPIPE ignored); on Windows standard output and standard error are
// binary, so that our CR LF reaches them as written. Where standard output
// goes is looked at anew after it, once, for WriteServing.
void PrepareStandardStreams();

// Requests to stop: Ctrl+C, and whatever else asks a console program to end
// (SIGTERM, SIGHUP; on Windows Ctrl+Break and the console window closed,
// log-off and shut-down), all reach the stack's run loop as the interrupt
// (SIGINT) with which that loop stops. A request made while no loop runs is
// kept and delivered once one does: MarkRunLoopRunning says when.
void CatchStopRequests();
void MarkRunLoopRunning(bool running);

// True when standard output is an interactive terminal.
bool StandardOutputIsConsole();

// The heap for a program that makes and drops small blocks by the hundred
// thousand between large ones, as the client's walk does: where the C
// library keeps freed small blocks apart until a large allocation merges
// them all (glibc's fast bins), they are merged as they are freed.
void PrepareHeapForManySmallBlocks();

// Address space without memory behind it: reserved, then committed in
// parts (readable and writable, zero-filled, backed only once touched), and
// released whole. Reserve returns null where the system refuses.
void* ReserveAddressSpace(std::size_t bytes);
bool CommitAddressSpace(void* start, std::size_t bytes);
void ReleaseAddressSpace(void* start, std::size_t bytes);

// Writes to a stream of the C runtime as fwrite and fflush do, and leaves
// its buffer as they would; a failure shows in the stream's error flag and
// LastSystemError as theirs does. Where the stream's output may keep a write
// waiting for its reader (a pipe, a terminal, a console), `whileWaiting`,
// when given, runs every few milliseconds for as long as it does; what the
// system is handed meanwhile comes in pieces that it takes without
// blocking. Regular files and devices take their bytes at once.
void WriteServing(std::FILE* stream, const char* data, std::size_t size,
                  const std::function<void()>& whileWaiting);
void FlushServing(std::FILE* stream, const std::function<void()>& whileWaiting);

// Whether the stream's output would take a short write now without
// waiting; true where the platform cannot tell.
bool TakesBytesNow(std::FILE* stream);

// Writes to a stream of the C runtime as fwrite and fflush do, but only as
// much as its output takes now without waiting: WriteWithoutWaiting returns
// how many bytes it took (into the stream's buffer or on), FlushWithoutWaiting
// whether the stream's buffer was written out. A failure shows as for
// WriteServing, and what failed counts as taken. On Windows, which cannot tell
// whether a console or pipe takes bytes, a helper thread writes what was
// taken, one piece at a time: nothing more is taken while it does, and
// FinishWritesUnderWay waits for it (on POSIX systems it has nothing to do).
std::size_t WriteWithoutWaiting(std::FILE* stream, const char* data, std::size_t size);
bool FlushWithoutWaiting(std::FILE* stream);
void FinishWritesUnderWay();

// A line of UTF-8 text as it is to reach standard output: on Windows in the
// console's output code page, or the ANSI code page when redirected, made in
// `storage`; a character the code page lacks becomes its default character.
// Where the output takes UTF-8 (always on POSIX systems), `utf8` itself.
std::string_view EncodeForOutput(std::string_view utf8, std::string& storage);

// The system's error code of the last failed stream operation, after a
// ClearSystemError; 0 when none was recorded.
void ClearSystemError();
int LastSystemError();

// The code a failed stream operation falls back to when the system recorded
// none, and a fixed text for a few common codes (nullptr for the others).
int GenericIoErrorCode();
const char* CommonSystemErrorText(int code);

// The case-blind comparison of a switch: locale-aware where the platform has
// one, and always equal for ASCII letters that differ only in case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
