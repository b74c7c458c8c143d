// The stack's logger in both modes: open62541's stdout logger line for line,
// with the message's text made safe for the console (see LogLine).
#pragma once

#include <open62541/plugin/log.h>

// A logger for messages from `minimumLevel` up, the counterpart of the
// library's UA_Log_Stdout_withLevel. Its clear is empty: it owns nothing.
UA_Logger ConsoleLoggerWithLevel(UA_LogLevel minimumLevel);

// The logger both modes install, at the level the library's default
// configurations give their stdout logger (info). It lives as long as the
// program and its clear is empty, so a configuration's release leaves it
// alone and log lines written while a server or client is torn down still
// find it.
UA_Logger* ConsoleLogger();
