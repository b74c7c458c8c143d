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
  // Counts `page`, before its references join `answer`, which holds those
  // of the pages before it.
  void Track(const BrowseAnswer& answer, const UA_BrowseResult& page);

  std::size_t Pages() const { return pages_; }
  // Pages in a row have brought nothing new: paging is taken as endless.
  bool Endless() const { return stalePages_ >= kStalePages; }
  // What the last pages that brought nothing new brought, to be dropped.
  std::size_t StaleReferences() const { return staleReferences_; }

 private:
  static constexpr std::size_t kStalePages = 16;

  std::size_t pages_ = 0;
  // References of a paged answer, from its first page on; most answers
  // have one page.
  std::unique_ptr<std::unordered_set<std::uint64_t>> seen_;
  std::size_t stalePages_ = 0;
  std::size_t staleReferences_ = 0;
};
