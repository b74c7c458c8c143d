// The default mode: creates and deletes one server object through the stack
// library and prints a verdict.
#pragma once

void RunLinkageTest();
