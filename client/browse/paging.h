// How one node's paging goes: the pages followed, and whether the last pages
// brought references not seen before. A server that pages on without end,
// sending the same references again, is spotted here.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "client/browse/browse_answer.h"

class PagingRecord {
 public:
  // What a page leaves the node to do.
  enum class Step {
    kComplete,  // the page names no further point
    kNextPage,  // its point asks for the next page
    kGiveUp,    // paging brings nothing new, or has reached the bound
  };

  // Takes the references of a good BrowseNext page into `answer`, which
  // holds those of the pages before it, and says what comes next. Paging
  // ends with the references the node has when pages stop bringing
  // references not seen before (what such pages brought is dropped), or
  // after `pagesPerNode` pages. A point that comes back the same is no sign
  // by itself: open62541 servers keep one point per node for all its pages.
  Step Follow(BrowseAnswer& answer, UA_BrowseResult& page, std::size_t pagesPerNode);

  // What the last pages that brought nothing new brought, to be dropped
  // when paging fails.
  std::size_t StaleReferences() const { return staleReferences_; }

 private:
  static constexpr std::size_t kStalePages = 16;

  // Counts `page`, before its references join `answer`.
  void Track(const BrowseAnswer& answer, const UA_BrowseResult& page);
  // Pages in a row have brought nothing new: paging is taken as endless.
  bool Endless() const { return stalePages_ >= kStalePages; }

  std::size_t pages_ = 0;
  // References of a paged answer, from its first page on; most answers
  // have one page.
  std::unique_ptr<std::unordered_set<std::uint64_t>> seen_;
  std::size_t stalePages_ = 0;
  std::size_t staleReferences_ = 0;
};
