// The answers of the nodes the walk asked for, from the request until the
// cursor takes them, and small answers already taken, kept for a node
// reached again. Each node's life:
//   asked (Add), held (Store), then on Use either gone (too large to keep)
//   or kept; a kept answer is used again as often as the node is reached,
//   and goes once it is the least recently used and the kept answers pass
//   their budget, in references or in bytes. A node gone is asked again
//   when it is needed again.
// What it holds is counted in references, an asked node or an empty answer
// as one, and in bytes: ahead of the walk (asked and held), and kept. Makes
// no stack calls.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "client/browse/browse_answer.h"
#include "stack/node_id_key.h"

// What the store has of one node, with the look ahead's own marks on it.
struct StoredAnswer {
  SharedAnswer answer;               // null while the node is asked
  std::size_t settled = 0;           // the look-ahead's mark; only the prefetch policy moves it
  bool beingLooked = false;          // a look ahead is inside this answer now
  std::size_t planFoundPending = 0;  // the last plan that looked through it and found it pending
};

// What the walk may hold of answers: ahead of its lines (what the prefetch
// policy may ask), and of answers already taken (what the store keeps for
// nodes reached again).
struct AnswerBudget {
  std::size_t referencesAhead;   // references held, or nodes asked, ahead of the walk
  std::size_t reusedReferences;  // references kept in answers already taken
  std::size_t reusableAnswer;    // the largest answer, in references, kept after it is taken
  std::size_t reusedBytes;       // bytes of the answers kept
};

// The live client's budget.
constexpr AnswerBudget kAnswerBudget{50000, 20000, 64, std::size_t{4} << 20};

class AnswerStore {
 public:
  explicit AnswerStore(const AnswerBudget& budget);

  // What the store has of `node`, or null when it was never asked or is gone.
  StoredAnswer* Find(const UA_NodeId& node);
  const StoredAnswer* Find(const UA_NodeId& node) const;

  // A node asked now; returns the store's own copy of its id, which stays
  // until the node is gone.
  const UA_NodeId* Add(const UA_NodeId& node);

  // The complete answer for a node asked.
  void Store(const UA_NodeId& node, SharedAnswer answer);

  // The answer for `node`, held or kept, or null while there is none. A held
  // answer is then kept (small) or gone; a kept one is the most recently used.
  SharedAnswer Use(const UA_NodeId& node);

  std::size_t HeldAhead() const { return heldAhead_; }
  std::size_t HeldReused() const { return heldReused_; }
  std::size_t HeldAheadBytes() const { return heldAheadBytes_; }
  std::size_t HeldReusedBytes() const { return heldReusedBytes_; }

 private:
  enum class State { kAsked, kHeld, kKept };
  static constexpr std::uint32_t kNone = NodeIdIndex::kNone;
  struct Record {
    NodeIdCopy node{UA_TYPES_NODEID};
    std::uint32_t self = kNone;  // its place in records_
    State state = State::kAsked;
    StoredAnswer stored;
    std::uint32_t older = kNone;  // while kept: the neighbours in the order of use
    std::uint32_t newer = kNone;
  };

  Record* FindRecord(const UA_NodeId& node);
  const Record* FindRecord(const UA_NodeId& node) const;
  void Keep(Record& record);
  void Unlink(Record& record);
  void Erase(Record& record);
  static std::size_t Size(const Record& record);
  static std::size_t Bytes(const Record& record);

  AnswerBudget budget_;
  // Records stay where they are (a deque grown at its end only); a gone
  // record is reused for the next node asked.
  std::deque<Record> records_;
  std::vector<std::uint32_t> free_;
  NodeIdIndex index_;  // keyed by each record's own node id
  std::uint32_t leastRecent_ = kNone;
  std::uint32_t mostRecent_ = kNone;
  std::size_t heldAhead_ = 0;
  std::size_t heldReused_ = 0;
  std::size_t heldAheadBytes_ = 0;
  std::size_t heldReusedBytes_ = 0;
};
