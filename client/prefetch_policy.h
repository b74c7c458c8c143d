// Which nodes the walk asks the server about ahead of time, and the answers
// it holds meanwhile. The walk hands it the nodes it will need, nearest
// first; the policy looks further ahead through every answer it holds, in
// the same order, and keeps what it holds within a budget of references.
// Answers already taken stay for a while when they are small, so that a node
// reached again under many parents is not asked again. Makes no stack calls.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/browse_answer.h"
#include "stack/node_id_key.h"

struct PrefetchBudget {
  std::size_t referencesAhead;   // references held, or nodes asked, ahead of the walk
  std::size_t reusedReferences;  // references kept in answers already taken
  std::size_t reusableAnswer;    // the largest answer, in references, kept after it is taken
};

class PrefetchPolicy {
 public:
  explicit PrefetchPolicy(const PrefetchBudget& budget);

  // The complete answer for `node`, or null while there is none.
  SharedAnswer Take(const UA_NodeId& node);

  // The node the walk waits for: asked now, whatever the budget, unless it
  // is asked already. Adds it to `ask`.
  void Demand(const UA_NodeId& node, std::vector<const UA_NodeId*>& ask);

  enum class Outcome {
    kSettled,  // the node and everything below it that the walk enters is held
    kPending,  // asked, or something below it is asked or not yet asked
    kFull,     // the budget or `room` is used up: offer no further nodes now
  };
  // How many nodes one look ahead may add: at most `room`, and beyond the
  // budget up to `beyondBudget` (while the walk waits, so that it does not
  // wait again for each node once the budget is spent).
  struct Room {
    std::size_t room;
    std::size_t beyondBudget;
  };

  // A node the walk will need, nearest first: asks for it, or for nodes
  // below it that held answers name, as far as `room` allows.
  Outcome Consider(const UA_NodeId& node, const Room& room, std::vector<const UA_NodeId*>& ask);

  // The complete answer for a node asked for.
  void Store(const UA_NodeId& node, std::shared_ptr<BrowseAnswer> answer);

  // What it holds now, counted as the budget counts: ahead of the walk, and
  // in answers already taken.
  std::size_t HeldAhead() const { return heldAhead_; }
  std::size_t HeldReused() const { return reusedHeld_; }
  // Nodes and references looked at so far, the look-ahead's own work.
  std::size_t Steps() const { return steps_; }

 private:
  enum class State { kAsked, kHeld, kTaken };
  struct Entry {
    NodeIdCopy node{UA_TYPES_NODEID};  // the key is a shallow copy of it
    State state = State::kAsked;
    SharedAnswer answer;
    std::size_t settled = 0;  // references before this one need no looking at
    bool allSettled = false;  // every reference settled
    bool exploring = false;   // on the stack of the look-ahead now
    // Neighbours in the order of use, while the answer is taken and kept.
    Entry* older = nullptr;
    Entry* newer = nullptr;
  };
  struct Frame {
    Entry* entry;
    std::size_t position;
    bool allSettled;
  };

  Entry* Find(const UA_NodeId& node);
  void Ask(const UA_NodeId& node, std::vector<const UA_NodeId*>& ask);
  Outcome Explore(Entry& root, const Room& room, std::vector<const UA_NodeId*>& ask);
  bool HasRoom(const Room& room, const std::vector<const UA_NodeId*>& ask) const;
  void Keep(Entry& entry);
  void Erase(Entry& entry);
  void AppendReused(Entry& entry);
  void UnlinkReused(Entry& entry);
  static std::size_t Size(const Entry& entry);

  PrefetchBudget budget_;
  // Keyed by a shallow copy of the entry's own node id, which shares its
  // contents: they stay where they are when the entry moves.
  std::unordered_map<UA_NodeId, Entry, NodeIdHash, NodeIdEqual> entries_;
  std::size_t heldAhead_ = 0;
  std::size_t reusedHeld_ = 0;
  // Answers taken, linked through their entries from the least recently used.
  Entry* oldestReused_ = nullptr;
  Entry* newestReused_ = nullptr;
  std::vector<Frame> frames_;
  std::size_t steps_ = 0;
};
