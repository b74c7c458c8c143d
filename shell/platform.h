// The few services that differ between operating systems. Each has one
// implementation per platform (platform_posix.cpp, later platform_win32.cpp).
#pragma once

#include <string>
#include <vector>

// The process's arguments after the program's own name, as UTF-8 texts.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The address of an exported data symbol of an already loaded module, found
// by the module's file name; null when the module or the symbol is missing.
// The file name is the stem shared by every version of the module
// ("libopen62541"): the platform adds its own prefix and suffix rules.
void* FindLoadedModuleSymbol(const char* moduleStem, const char* symbol);

// Prepares the standard streams: a closed pipe reports an error instead of
// ending the process, and standard output is line-buffered on a terminal and
// collects in a small buffer when redirected.
void PrepareConsole();

// True when standard output is an interactive terminal.
bool StandardOutputIsConsole();
