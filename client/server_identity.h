// The live client's report of what the connected server says about itself.
#pragma once

#include <open62541/client.h>

#include <string>
#include <vector>

// Writes the BuildInfo display name and description and the five build
// information values of the connected server. Returns Good, or the status
// with which the connection was lost; the report then writes no value.
UA_StatusCode PrintServerIdentity(UA_Client* client);

// The report's lines from the two reads: BuildInfo's DisplayName and
// Description, and the five values.
std::vector<std::string> IdentityReportLines(const UA_ReadResponse& names,
                                             const UA_ReadResponse& values);
