// Read responses made in memory, as a server would answer: each result a
// value of a stack type, a bare status, or nothing.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "stack/records.h"

// Fills one result of a response.
using ResultMaker = std::function<void(UA_DataValue&)>;

inline ScopedRecord<UA_ReadResponse> ReadResponseOf(
    const std::vector<ResultMaker>& results, UA_StatusCode serviceResult = UA_STATUSCODE_GOOD) {
  ScopedRecord<UA_ReadResponse> response(UA_TYPES_READRESPONSE);
  response->responseHeader.serviceResult = serviceResult;
  response->results =
      static_cast<UA_DataValue*>(UA_Array_new(results.size(), &UA_TYPES[UA_TYPES_DATAVALUE]));
  response->resultsSize = results.size();
  for (std::size_t i = 0; i < results.size(); ++i) results[i](response->results[i]);
  return response;
}

template <typename Value>
ResultMaker ValueResult(Value value, std::size_t typeIndex,
                        UA_StatusCode status = UA_STATUSCODE_GOOD) {
  return [value, typeIndex, status](UA_DataValue& result) {
    UA_Variant_setScalarCopy(&result.value, &value, &UA_TYPES[typeIndex]);
    result.hasValue = true;
    result.status = status;
    result.hasStatus = status != UA_STATUSCODE_GOOD;
  };
}

inline ResultMaker StatusResult(UA_StatusCode status) {
  return [status](UA_DataValue& result) {
    result.status = status;
    result.hasStatus = true;
  };
}

inline void NoResult(UA_DataValue&) {}
