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
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "client/browse/browse_answer.h"
#include "client/browse/browse_service.h"
#include "client/walk/reference_scan.h"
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
  // Bytes held ahead of the walk, a node asked counted as the largest answer
  // of its kind; no limit also means no first node of a kind asked alone.
  std::size_t bytesAhead = kNoByteLimit;

  static constexpr std::size_t kNoByteLimit = ~std::size_t{0};
};

// The live client's budget.
constexpr AnswerBudget kAnswerBudget{50000, 20000, 64, std::size_t{4} << 20, std::size_t{16} << 20};

class AnswerStore {
  struct KindSizes {
    std::optional<std::size_t> largest;
    std::size_t firstAsked = 0;
  };

 public:
  explicit AnswerStore(const AnswerBudget& budget);

  // What the store has of `node`, or null when it was never asked or is gone.
  StoredAnswer* Find(const UA_NodeId& node);
  const StoredAnswer* Find(const UA_NodeId& node) const;

  // A node asked now; returns the store's own copy of its id, which stays
  // until the node is gone, and the tag its answer is stored under. Until
  // its answer is in it counts as the largest answer of its kind, or nothing
  // when its kind has had none: it is then one of the kind's first, which
  // are asked alone (Probing).
  NodeToBrowse Add(const UA_NodeId& node, AnswerKind kind);

  // The largest answer of `kind` so far, in bytes; none before its first.
  std::optional<std::size_t> LargestOfKind(AnswerKind kind) const;
  // Whether a node of `kind` is asked while the kind has had no answer.
  bool Probing(AnswerKind kind) const;

  // The complete answer for `node`, asked under `tag`; dropped when no such
  // node is asked.
  void Store(std::uint32_t tag, const UA_NodeId& node, SharedAnswer answer);

  // The answer for `node`, held or kept, or null while there is none. A held
  // answer is then kept (small) or gone; a kept one is the most recently used.
  SharedAnswer Use(const UA_NodeId& node);

  std::size_t HeldAhead() const { return heldAhead_; }
  std::size_t HeldReused() const { return heldReused_; }
  std::size_t HeldAheadBytes() const { return heldAheadBytes_; }
  // Bytes ahead of the walk as the look-ahead counts them: those held, and
  // for each node asked the largest answer of its kind.
  std::size_t BytesAhead() const { return heldAheadBytes_ + askedBytes_; }
  std::size_t HeldReusedBytes() const { return heldReusedBytes_; }

 private:
  enum class State { kAsked, kHeld, kKept };
  static constexpr std::uint32_t kNone = NodeIdIndex::kNone;
  struct Record {
    NodeIdCopy node;
    std::uint32_t self = kNone;  // its place among the records
    State state = State::kAsked;
    KindSizes* kind = nullptr;  // while asked
    std::size_t estimate = 0;   // while asked: the bytes it counts
    bool first = false;         // while asked: one of its kind's first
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
  // Records stay where they are, in chunks made as they are needed; a gone
  // record is reused for the next node asked.
  static constexpr std::uint32_t kChunkBits = 8;
  Record& At(std::uint32_t index) {
    return chunks_[index >> kChunkBits][index & ((1u << kChunkBits) - 1)];
  }
  const Record& At(std::uint32_t index) const {
    return chunks_[index >> kChunkBits][index & ((1u << kChunkBits) - 1)];
  }
  std::vector<std::unique_ptr<Record[]>> chunks_;
  std::uint32_t recordsMade_ = 0;
  std::vector<std::uint32_t> free_;
  NodeIdIndex index_;  // keyed by each record's own node id
  std::uint32_t leastRecent_ = kNone;
  std::uint32_t mostRecent_ = kNone;
  std::size_t heldAhead_ = 0;
  std::size_t heldReused_ = 0;
  std::size_t heldAheadBytes_ = 0;
  std::size_t heldReusedBytes_ = 0;
  std::size_t askedBytes_ = 0;
  KindSizes& SizesOf(AnswerKind kind) const;
  // Found again and again for the same kind: the last one found is at hand.
  mutable std::unordered_map<AnswerKind, KindSizes> kinds_;
  mutable KindSizes* lastKind_ = nullptr;
  mutable AnswerKind lastKindId_ = kStartKind;
};
