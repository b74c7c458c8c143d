// What the walk knows of one node: the status of its browse and its forward
// references, gathered over every page the server sent, in the array the
// stack decoded the first page into.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <memory>

class BrowseAnswer {
 public:
  BrowseAnswer() = default;
  BrowseAnswer(const BrowseAnswer&) = delete;
  BrowseAnswer& operator=(const BrowseAnswer&) = delete;
  ~BrowseAnswer();

  // Takes the references of one page over and leaves the page without them:
  // the first page's array as it is, later pages' records moved onto its end
  // (the array at least doubles when it grows, so that many small pages cost
  // time in proportion to their references).
  void TakeReferences(UA_BrowseResult& page);

  // Releases the last `count` references.
  void DropLast(std::size_t count);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const UA_ReferenceDescription& operator[](std::size_t index) const { return references_[index]; }
  const UA_ReferenceDescription* begin() const { return references_; }
  const UA_ReferenceDescription* end() const { return references_ + size_; }

  // What the references hold in bytes: their records and the texts and ids
  // they point at.
  std::size_t Bytes() const { return bytes_; }

  UA_StatusCode status = UA_STATUSCODE_GOOD;

 private:
  UA_ReferenceDescription* references_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t bytes_ = 0;
};

// An answer held by the walk's cursor and, for a node reached again, by the
// store of answers already taken.
using SharedAnswer = std::shared_ptr<const BrowseAnswer>;

// A new empty answer, one for each node the walk asks: its memory is that
// of an answer gone before.
std::shared_ptr<BrowseAnswer> NewBrowseAnswer();
