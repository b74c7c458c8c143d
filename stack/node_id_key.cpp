/*
 * Copies node ids into owned storage and indexes them through a table of pointers to ids held
 * elsewhere. Lookup, insertion and erasure share one probe, which ends only at a match or an empty
 * slot, so the table must never fill up.
 */
#include "stack/node_id_key.h"

#include <new>
#include <utility>

#include "stack/type_table.h"

NodeIdCopy CopyNodeId(const UA_NodeId& id) {
  NodeIdCopy copy;
  copy.Assign(id);
  return copy;
}

void NodeIdCopy::Assign(const UA_NodeId& from) {
  Release();
  id_ = UA_NodeId{};
  if (from.identifierType == UA_NODEIDTYPE_NUMERIC) {
    id_ = from;
    return;
  }
  if (UA_copy(&from, &id_, Descriptor(UA_TYPES_NODEID)) != UA_STATUSCODE_GOOD) {
    id_ = UA_NodeId{};
    throw std::bad_alloc();
  }
}

void NodeIdCopy::ReleaseNamed() {
  UA_clear(&id_, Descriptor(UA_TYPES_NODEID));
  id_ = UA_NodeId{};
}

void NodeIdIndex::Insert(const UA_NodeId* key, std::uint32_t value) {
  // Counts the new entry: the ninth insertion into 16 slots (18 > 16) doubles them first.
  if (2 * (count_ + 1) > slots_.size()) Grow();
  const std::uint32_t hash = Hash(*key);
  slots_[SlotOf(*key, hash)] = {key, hash, value};
  ++count_;
}

// Backward-shift deletion: the entries after the gap that may sit in it
// move into it, so that no search stops early.
void NodeIdIndex::Erase(const UA_NodeId& id) {
  if (count_ == 0) return;
  std::size_t gap = SlotOf(id, Hash(id));
  if (!slots_[gap].key) return;
  --count_;
  for (std::size_t at = (gap + 1) & mask_; slots_[at].key; at = (at + 1) & mask_) {
    const std::size_t home = slots_[at].hash & mask_;
    // An entry may move only if the gap lies on its path from home: with 16 slots, home 14, at 1
    // and gap 15, the distances are 3 and 2, so it moves.
    if (((at - home) & mask_) >= ((at - gap) & mask_)) {
      slots_[gap] = slots_[at];
      gap = at;
    }
  }
  slots_[gap] = Slot{};
}

void NodeIdIndex::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
  mask_ = slots_.size() - 1;
  count_ = 0;
  for (const Slot& slot : old)
    if (slot.key) {
      slots_[SlotOf(*slot.key, slot.hash)] = slot;
      ++count_;
    }
}
