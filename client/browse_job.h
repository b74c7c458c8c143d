// What the walk's requests are made of: a node's job, from its first Browse
// to its complete answer, and a request, which carries jobs to the server.
// The browse schedule holds jobs while they wait; the browse service fills
// them from the replies.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "client/browse_answer.h"
#include "stack/node_id_key.h"
#include "stack/records.h"

// A continuation point the walk holds until it sends or gives it back.
using HeldPoint = std::unique_ptr<ScopedRecord<UA_ByteString>>;

struct BrowseJob {
  NodeIdCopy node{UA_TYPES_NODEID};
  std::shared_ptr<BrowseAnswer> answer = std::make_shared<BrowseAnswer>();
  HeldPoint point;
  std::size_t pages = 0;
  std::size_t attempts = 0;
  // References of a paged answer, from its first page on; most answers
  // have one page.
  std::unique_ptr<std::unordered_set<std::uint64_t>> seen;
  std::size_t stalePages = 0;       // pages in a row with nothing new
  std::size_t staleReferences = 0;  // what those pages brought
  bool restarted = false;           // its point was taken back once
};

struct JobRequest {
  // kRetryRefused: a Browse of refused nodes; kRelease carries no jobs.
  enum class Kind { kBrowse, kRetryRefused, kNext, kRelease };

  Kind kind;
  std::vector<BrowseJob> jobs;
};
