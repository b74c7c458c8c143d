// Reads of node attributes: several Read requests sent together, their
// responses awaited together (the values they hold: stack/data_value.h).
//
// Life of PendingReads: made, it sends every request; Arrived tells, without
// handling events, whether all responses are in; WaitForAll, once, waits for
// them and hands them over (after it the object holds none).
#pragma once

#include <open62541/client.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "stack/records.h"

struct AttributeToRead {
  UA_NodeId node;  // numeric, nothing allocated
  UA_AttributeId attribute;
};
using ReadRequestNodes = std::vector<AttributeToRead>;

// One Read request for each list, all sent at once. Each response comes
// back in the order of the lists; a request that could not be made or sent,
// or had no answer, carries the reason as its service result.
class PendingReads {
 public:
  PendingReads(UA_Client* client, const std::vector<ReadRequestNodes>& requests);

  // Whether every response is in; handles no events.
  bool Arrived() const;

  // Pumps the client's events until every response is in, or the channel is
  // closed, and hands them over.
  std::vector<ScopedRecord<UA_ReadResponse>> WaitForAll();

  struct Inbox;

 private:
  UA_Client* client_;
  std::shared_ptr<Inbox> inbox_;
};

// The requests sent together and their responses awaited together.
std::vector<ScopedRecord<UA_ReadResponse>> ReadAttributes(
    UA_Client* client, const std::vector<ReadRequestNodes>& requests);
