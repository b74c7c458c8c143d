// Node ids as keys: an owned copy, hashing and equality by value, and an
// index from node ids to small numbers. A container keyed by a copy's
// address needs the copy to stay where it is: in a node of its own, or in a
// deque grown and shrunk only at its ends.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// A node id of our own, the null id until one is assigned. Numeric ids,
// nearly all that a walk meets, are copied and released without the stack.
class NodeIdCopy {
 public:
  NodeIdCopy() = default;
  NodeIdCopy(NodeIdCopy&& other) noexcept : id_(std::exchange(other.id_, UA_NodeId{})) {}
  NodeIdCopy& operator=(NodeIdCopy&& other) noexcept {
    if (this != &other) {
      Release();
      id_ = std::exchange(other.id_, UA_NodeId{});
    }
    return *this;
  }
  NodeIdCopy(const NodeIdCopy&) = delete;
  NodeIdCopy& operator=(const NodeIdCopy&) = delete;
  ~NodeIdCopy() { Release(); }

  // Makes this a copy of `from`; throws std::bad_alloc when the stack has no
  // memory for it.
  void Assign(const UA_NodeId& from);

  const UA_NodeId& operator*() const { return id_; }
  const UA_NodeId* operator->() const { return &id_; }
  const UA_NodeId* get() const { return &id_; }

 private:
  void Release() {
    if (id_.identifierType != UA_NODEIDTYPE_NUMERIC) ReleaseNamed();
  }
  void ReleaseNamed();

  UA_NodeId id_{};
};
NodeIdCopy CopyNodeId(const UA_NodeId& id);

// Numeric ids are hashed and compared in place; the others by the stack.
struct NodeIdHash {
  std::size_t operator()(const UA_NodeId& id) const {
    if (id.identifierType == UA_NODEIDTYPE_NUMERIC)
      return std::size_t{id.identifier.numeric} ^ (std::size_t{id.namespaceIndex} << 16);
    return UA_NodeId_hash(&id);
  }
  std::size_t operator()(const UA_NodeId* id) const { return (*this)(*id); }
};
struct NodeIdEqual {
  bool operator()(const UA_NodeId& a, const UA_NodeId& b) const {
    if (a.identifierType == UA_NODEIDTYPE_NUMERIC && b.identifierType == UA_NODEIDTYPE_NUMERIC)
      return a.identifier.numeric == b.identifier.numeric && a.namespaceIndex == b.namespaceIndex;
    return UA_NodeId_equal(&a, &b);
  }
  bool operator()(const UA_NodeId* a, const UA_NodeId* b) const { return (*this)(*a, *b); }
};

// A node id's hash in 32 bits: Fibonacci hashing spreads ids that differ in
// their low bits only over all of them.
inline std::uint32_t SpreadHash(const UA_NodeId& id) {
  return static_cast<std::uint32_t>((std::uint64_t{NodeIdHash()(id)} * 0x9E3779B97F4A7C15u) >> 32);
}

// Node ids to numbers, in one array (open addressing, linear probing): no
// allocation per entry. The keys are the caller's node ids, each of which
// must stay where it is while it is indexed.
class NodeIdIndex {
 public:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  // The number of `id`, or kNone.
  std::uint32_t Find(const UA_NodeId& id) const {
    if (count_ == 0) return kNone;
    const Slot& slot = slots_[SlotOf(id, Hash(id))];
    return slot.key ? slot.value : kNone;
  }
  // `key` is not indexed yet.
  void Insert(const UA_NodeId* key, std::uint32_t value);
  void Erase(const UA_NodeId& id);
  std::size_t size() const { return count_; }

 private:
  struct Slot {
    const UA_NodeId* key = nullptr;  // null: empty
    std::uint32_t hash = 0;
    std::uint32_t value = kNone;
  };
  static std::uint32_t Hash(const UA_NodeId& id) { return SpreadHash(id); }
  std::size_t SlotOf(const UA_NodeId& id, std::uint32_t hash) const {
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (!slot.key || (slot.hash == hash && NodeIdEqual()(*slot.key, id))) return at;
    }
  }
  void Grow();

  std::vector<Slot> slots_;  // a power of two, at most half full
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};
