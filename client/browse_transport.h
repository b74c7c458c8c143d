// The walk's one way to the server: browse these nodes; follow or release
// these points. Replies come back in the order they arrive, each with the
// ticket of its request.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

#include "client/ticket.h"
#include "stack/type_table.h"

// The results array of a Browse or BrowseNext response, taken over from it.
class BrowseResults {
 public:
  BrowseResults() = default;
  BrowseResults(UA_BrowseResult*& results, std::size_t& size) : results_(results), size_(size) {
    results = nullptr;
    size = 0;
  }
  BrowseResults(BrowseResults&& other) noexcept : results_(other.results_), size_(other.size_) {
    other.results_ = nullptr;
    other.size_ = 0;
  }
  BrowseResults& operator=(BrowseResults&& other) noexcept {
    std::swap(results_, other.results_);
    std::swap(size_, other.size_);
    return *this;
  }
  BrowseResults(const BrowseResults&) = delete;
  BrowseResults& operator=(const BrowseResults&) = delete;
  ~BrowseResults() {
    if (results_) UA_Array_delete(results_, size_, Descriptor(UA_TYPES_BROWSERESULT));
  }

  std::size_t size() const { return size_; }
  UA_BrowseResult& operator[](std::size_t index) { return results_[index]; }

 private:
  UA_BrowseResult* results_ = nullptr;
  std::size_t size_ = 0;
};

struct BrowseReply {
  Ticket ticket;
  UA_StatusCode serviceResult;
  BrowseResults results;
};

class BrowseTransport {
 public:
  virtual ~BrowseTransport() = default;

  // Each returns Good once the request is on its way; its reply follows.
  virtual UA_StatusCode Browse(const std::vector<const UA_NodeId*>& nodes, Ticket ticket) = 0;
  virtual UA_StatusCode Next(const std::vector<const UA_ByteString*>& points, bool release,
                             Ticket ticket) = 0;

  // Handles what has arrived, waiting a while when nothing has; the replies
  // go to `replies`. Returns Good, or how the connection was lost.
  virtual UA_StatusCode Await(std::deque<BrowseReply>& replies) = 0;

  // Handles what has arrived without waiting; as Await otherwise.
  virtual UA_StatusCode Poll(std::deque<BrowseReply>& replies) = 0;

  // Good, or how the connection was lost, given a reply's service result.
  virtual UA_StatusCode Loss(UA_StatusCode serviceResult) = 0;
};
