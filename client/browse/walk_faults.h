// The count of the walk's nodes whose answer a fault marred, and the status
// of the first such fault. The browse service says which replies count;
// only the count itself lives here.
#pragma once

#include <open62541/types.h>

#include <cstddef>

// Nodes left out (a whole request failed, a results array of the wrong
// length, a refusal that does not end) or cut short (a failed BrowseNext:
// they keep the pages received).
struct WalkFaults {
  void Count(UA_StatusCode status) {
    if (nodesLeftOutOrCutShort++ == 0) firstStatus = status;
  }

  std::size_t nodesLeftOutOrCutShort = 0;
  UA_StatusCode firstStatus = UA_STATUSCODE_GOOD;
};
