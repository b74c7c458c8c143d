// The address-space walk of the live client.
#pragma once

#include <open62541/client.h>

#include <cstdint>

// Writes the tree of forward references below `node`, depth-first, two spaces
// of indentation per level, descending into Objects and Variables. Returns
// Good, or the status with which the connection was lost; the walk then
// stops and sends nothing more. Nodes left out, for a request that failed as
// a whole or for continuation points the server kept refusing, and nodes
// whose paging a failed BrowseNext cut short, are counted in one line on
// standard error.
UA_StatusCode BrowseNode(UA_Client* client, const UA_NodeId* node, std::int32_t depth);
