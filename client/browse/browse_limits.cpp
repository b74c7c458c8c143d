/*
 * Starts from our own limits and lets two values read from the server lower the request size and
 * set the number of points.
 */
#include "client/browse/browse_limits.h"

#include "stack/data_value.h"

namespace {

// An unsigned integer value of a limit; 0, "no limit", when there is none.
std::size_t LimitValue(const UA_DataValue& result) {
  if (const auto* value = ValueOf<UA_UInt32>(result, UA_TYPES_UINT32, ResultStatus::kGoodOnly))
    return *value;
  if (const auto* value = ValueOf<UA_UInt16>(result, UA_TYPES_UINT16, ResultStatus::kGoodOnly))
    return *value;
  return 0;
}

}  // namespace

BrowseLimits BrowseLimitsFrom(const UA_ReadResponse& response) {
  BrowseLimits limits = kOwnLimits;
  // Results are told apart by position alone, so any count other than two is ignored.
  if (response.responseHeader.serviceResult != UA_STATUSCODE_GOOD || response.resultsSize != 2)
    return limits;
  // A server value of 40 lowers our 100 to 40; 500 leaves 100.
  if (const std::size_t nodes = LimitValue(response.results[0]);
      nodes != 0 && nodes < limits.nodesPerBrowse)
    limits.nodesPerBrowse = nodes;
  limits.continuationPoints = LimitValue(response.results[1]);
  return limits;
}
