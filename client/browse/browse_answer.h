// What the walk knows of one node: the status of its browse and its forward
// references, gathered over every page the server sent.
#pragma once

#include <open62541/types.h>

#include <memory>
#include <vector>

struct BrowseAnswer {
  BrowseAnswer() = default;
  BrowseAnswer(const BrowseAnswer&) = delete;
  BrowseAnswer& operator=(const BrowseAnswer&) = delete;
  ~BrowseAnswer();

  // Moves the references of one page over; the page keeps an array of empty
  // records, which the stack releases with the page. The vector grows by
  // doubling, so many small pages cost time in proportion to their references.
  void TakeReferences(UA_BrowseResult& page);

  // Releases the last `count` references.
  void DropLast(std::size_t count);

  UA_StatusCode status = UA_STATUSCODE_GOOD;
  std::vector<UA_ReferenceDescription> references;
};

// An answer held by the walk's cursor and, for a node reached again, by the
// store of answers already taken.
using SharedAnswer = std::shared_ptr<const BrowseAnswer>;
