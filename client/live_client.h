// The live client mode, and the parts of it that work on a connected client
// object.
#pragma once

#include <open62541/client.h>

#include <cstdint>
#include <string>

// Connects to opc.tcp://127.0.0.1:4840, writes the walk and the identity
// report, and disconnects. When the connection is lost during the walk, it
// says so and asks for exit code 1.
void RunLiveClient();

// Writes the tree of forward references below `node`, depth-first, two spaces
// of indentation per level, descending into Objects and Variables. Returns
// Good, or the status with which the connection was lost; the walk then
// stops and sends nothing more.
UA_StatusCode BrowseNode(UA_Client* client, const UA_NodeId* node, std::int32_t depth);

// Writes the BuildInfo display name and description and the five build
// information values of the connected server. Returns Good, or the status
// with which the connection was lost; the report then stops there.
UA_StatusCode PrintServerIdentity(UA_Client* client);

// The Value of node ns=0;i=`identifier` as text, or "" when it cannot be had.
std::string ReadStringValue(UA_Client* client, UA_UInt32 identifier);

// The name written for a node class: "Object", "Variable", ... or "Unknown".
const char* NodeClassName(UA_NodeClass nodeClass);
