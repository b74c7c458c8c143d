/*
 * Checks who owns the memory behind the stack's records. ScopedArray takes an array out of a
 * response and hands it on by moves, while BorrowingRequest points at contents that the caller
 * keeps. The borrowing tests build a second request with deep copies, encode both and compare the
 * bytes; the borrowed records are declared first and so outlive the request that uses them.
 */
#include "stack/records.h"

#include <gtest/gtest.h>
#include <open62541/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Every record here is released at the end of its test: an array released
// twice, or a borrowed record released by the request that borrowed it, is a
// double free there (and a report under the sanitizer build).

namespace {

// The output starts empty, so UA_encodeBinary allocates it at the size needed; the bytes are
// copied into the string before the scoped record releases them.
std::string Encoded(const void* record, std::size_t typeIndex) {
  ScopedRecord<UA_ByteString> bytes(UA_TYPES_BYTESTRING);
  EXPECT_EQ(UA_encodeBinary(record, Descriptor(typeIndex), bytes.get(), nullptr),
            UA_STATUSCODE_GOOD);
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->length);
}

// A ByteString carries a length and no terminator, so the string is built from both before it is
// compared.
bool HoldsPoint(const UA_BrowseResult& result, const char* point) {
  const std::string held(reinterpret_cast<const char*>(result.continuationPoint.data),
                         result.continuationPoint.length);
  return held == point;
}

// What the stack hands over: a response with two results, the second with
// a continuation point allocated for it.
ScopedRecord<UA_BrowseResponse> BrowseResponse(const char* point) {
  ScopedRecord<UA_BrowseResponse> response(UA_TYPES_BROWSERESPONSE);
  // UA_Array_new zeroes the elements, so the first result stays empty and can be released as it
  // is.
  response->results =
      static_cast<UA_BrowseResult*>(UA_Array_new(2, Descriptor(UA_TYPES_BROWSERESULT)));
  // The size must match the array: releasing the response walks this many results, and the second
  // one owns the point.
  response->resultsSize = 2;
  response->results[1].continuationPoint = UA_BYTESTRING_ALLOC(point);
  return response;
}

// Moves the array out through the response's own two fields, which are left null and zero, so
// releasing the response later does not touch the results.
ScopedArray<UA_BrowseResult> TakeResults(ScopedRecord<UA_BrowseResponse>& response) {
  return ScopedArray<UA_BrowseResult>::TakeOver(response->results, response->resultsSize,
                                                UA_TYPES_BROWSERESULT);
}

// Records the caller owns, with allocated contents a borrowing request must
// leave alone.
std::vector<ScopedRecord<UA_NodeId>> StringNodeIds() {
  std::vector<ScopedRecord<UA_NodeId>> nodes;
  for (const char* name : {"Boiler", "Pump"}) {
    // The record starts empty and then receives the allocated string by plain assignment, so it
    // becomes the owner and nothing is leaked.
    nodes.emplace_back(UA_TYPES_NODEID);
    *nodes.back() = UA_NODEID_STRING_ALLOC(1, name);
  }
  return nodes;
}

std::vector<ScopedRecord<UA_ByteString>> Points() {
  std::vector<ScopedRecord<UA_ByteString>> points;
  // The lengths differ, so mixed-up sizes would change the encoding.
  for (const char* point : {"p-1", "p-22"}) {
    points.emplace_back(UA_TYPES_BYTESTRING);
    *points.back() = UA_BYTESTRING_ALLOC(point);
  }
  return points;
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
  // The array from second is released here and the one from first takes its place; the moved-from
  // object reports size 0.
  held = std::move(moved);
  EXPECT_EQ(moved.size(), 0u);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_TRUE(HoldsPoint(held[1], "first"));
  ScopedArray<UA_BrowseResult> empty;
  // Moving in an empty array releases the last one held.
  held = std::move(empty);
  EXPECT_EQ(held.size(), 0u);
}

// A borrowing request is sent as it is encoded: byte for byte what a request
// holding its own copies encodes to. The borrowed records stay as they were.
TEST(BorrowingRequest, ReadEncodesAsARequestWithItsOwnCopies) {
  const std::vector<ScopedRecord<UA_NodeId>> nodes = StringNodeIds();
  ScopedRecord<UA_ReadRequest> owning(UA_TYPES_READREQUEST);
  owning->nodesToRead =
      static_cast<UA_ReadValueId*>(UA_Array_new(nodes.size(), Descriptor(UA_TYPES_READVALUEID)));
  owning->nodesToReadSize = nodes.size();
  // Zeroed values, so fields not set below encode the same as those UA_Array_new zeroed.
  std::vector<UA_ReadValueId> values(nodes.size(), UA_ReadValueId{});
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    UA_NodeId_copy(nodes[i].get(), &owning->nodesToRead[i].nodeId);
    owning->nodesToRead[i].attributeId = UA_ATTRIBUTEID_DISPLAYNAME;
    // A shallow copy: the value shares the string memory of nodes[i], where UA_NodeId_copy above
    // made a separate one.
    values[i].nodeId = *nodes[i];
    values[i].attributeId = UA_ATTRIBUTEID_DISPLAYNAME;
  }
  const std::string expected = Encoded(owning.get(), UA_TYPES_READREQUEST);
  {
    // The two member pointers say which array and size fields of the request are to be filled from
    // the values.
    BorrowingRequest request(UA_TYPES_READREQUEST, std::move(values), &UA_ReadRequest::nodesToRead,
                             &UA_ReadRequest::nodesToReadSize);
    EXPECT_EQ(Encoded(request.get(), UA_TYPES_READREQUEST), expected);
  }
  EXPECT_EQ(Encoded(owning.get(), UA_TYPES_READREQUEST), expected);
  // The request is gone by now. If it had released the borrowed ids, this would read freed memory.
  EXPECT_TRUE(UA_NodeId_equal(nodes[1].get(), &owning->nodesToRead[1].nodeId));
}

TEST(BorrowingRequest, BrowseNextEncodesAsARequestWithItsOwnCopies) {
  const std::vector<ScopedRecord<UA_ByteString>> points = Points();
  ScopedRecord<UA_BrowseNextRequest> owning(UA_TYPES_BROWSENEXTREQUEST);
  owning->releaseContinuationPoints = true;
  owning->continuationPoints =
      static_cast<UA_ByteString*>(UA_Array_new(points.size(), Descriptor(UA_TYPES_BYTESTRING)));
  owning->continuationPointsSize = points.size();
  std::vector<UA_ByteString> borrowed;
  for (std::size_t i = 0; i < points.size(); ++i) {
    UA_ByteString_copy(points[i].get(), &owning->continuationPoints[i]);
    borrowed.push_back(*points[i]);
  }
  const std::string expected = Encoded(owning.get(), UA_TYPES_BROWSENEXTREQUEST);
  {
    BorrowingRequest request(UA_TYPES_BROWSENEXTREQUEST, std::move(borrowed),
                             &UA_BrowseNextRequest::continuationPoints,
                             &UA_BrowseNextRequest::continuationPointsSize);
    // Fields other than the borrowed array are set through the request itself, and must match the
    // owning one for the bytes to agree.
    request->releaseContinuationPoints = true;
    EXPECT_EQ(Encoded(request.get(), UA_TYPES_BROWSENEXTREQUEST), expected);
  }
  EXPECT_TRUE(UA_ByteString_equal(points[1].get(), &owning->continuationPoints[1]));
}
