#include "stack/records.h"

#include <gtest/gtest.h>
#include <open62541/types.h>

#include <cstddef>
#include <string>
#include <utility>

// Every record here is released at the end of its test: an array released
// twice is a double free there (and a report under the sanitizer build).

namespace {

bool HoldsPoint(const UA_BrowseResult& result, const char* point) {
  const std::string held(reinterpret_cast<const char*>(result.continuationPoint.data),
                         result.continuationPoint.length);
  return held == point;
}

// What the stack hands over: a response with two results, the second with
// a continuation point allocated for it.
ScopedRecord<UA_BrowseResponse> BrowseResponse(const char* point) {
  ScopedRecord<UA_BrowseResponse> response(UA_TYPES_BROWSERESPONSE);
  response->results =
      static_cast<UA_BrowseResult*>(UA_Array_new(2, Descriptor(UA_TYPES_BROWSERESULT)));
  response->resultsSize = 2;
  response->results[1].continuationPoint = UA_BYTESTRING_ALLOC(point);
  return response;
}

ScopedArray<UA_BrowseResult> TakeResults(ScopedRecord<UA_BrowseResponse>& response) {
  return ScopedArray<UA_BrowseResult>::TakeOver(response->results, response->resultsSize,
                                                UA_TYPES_BROWSERESULT);
}

}  // namespace

TEST(ScopedArray, TakeOverEmptiesTheStacksRecordAndHoldsItsArray) {
  ScopedRecord<UA_BrowseResponse> response = BrowseResponse("point");
  const ScopedArray<UA_BrowseResult> taken = TakeResults(response);
  EXPECT_EQ(response->results, nullptr);
  EXPECT_EQ(response->resultsSize, 0u);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_TRUE(HoldsPoint(taken[1], "point"));
}

TEST(ScopedArray, MovesHandTheArrayOnAndReleaseWhatWasHeld) {
  ScopedRecord<UA_BrowseResponse> first = BrowseResponse("first");
  ScopedRecord<UA_BrowseResponse> second = BrowseResponse("second");
  ScopedArray<UA_BrowseResult> moved(TakeResults(first));
  ScopedArray<UA_BrowseResult> held = TakeResults(second);
  held = std::move(moved);
  EXPECT_EQ(moved.size(), 0u);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_TRUE(HoldsPoint(held[1], "first"));
  ScopedArray<UA_BrowseResult> empty;
  held = std::move(empty);
  EXPECT_EQ(held.size(), 0u);
}
