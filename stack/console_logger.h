// The stack's logger in both modes: open62541's stdout logger line for line,
// with the message's text made safe for the console (see LogLine).
#pragma once

#include <open62541/plugin/log.h>

#include <string>
#include <string_view>

// A logger for messages from `minimumLevel` up, the counterpart of the
// library's UA_Log_Stdout_withLevel. Its clear is empty: it owns nothing.
UA_Logger ConsoleLoggerWithLevel(UA_LogLevel minimumLevel);

// The logger both modes install, at the level the library's default
// configurations give their stdout logger (info). It lives as long as the
// program and its clear is empty, so a configuration's release leaves it
// alone and log lines written while a server or client is torn down still
// find it.
UA_Logger* ConsoleLogger();

// Whether a line of the stack reaches the console, asked before the line is
// made. `kind` tells the places in the stack that log apart: the same for
// every line one place logs. Set by the floor that runs a server or client;
// null (the default) lets every line through.
using LogLineFilter = bool (*)(UA_LogLevel level, UA_LogCategory category, const void* kind);
void FilterConsoleLog(LogLineFilter filter);

// A line of the program's own about the log, as the logger writes its lines
// (with the time now), past the filter: made here, written by the caller.
std::string OwnLogLine(UA_LogLevel level, UA_LogCategory category, std::string_view message);
