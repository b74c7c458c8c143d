/*
 * Gathers a node's references from successive result pages into one array, with a running byte
 * count beside it. Adding and dropping measure a record with the same sum, so the count stays in
 * step with the records held. The array belongs to the answer, whose destructor frees it.
 */
#include "client/browse/browse_answer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/recycled_allocator.h"
#include "stack/browse_records.h"

namespace {

std::size_t NodeIdBytes(const UA_NodeId& id) {
  // Both kinds share one layout in the union, so one length serves for either; other ids hold
  // nothing outside the record.
  if (id.identifierType == UA_NODEIDTYPE_STRING || id.identifierType == UA_NODEIDTYPE_BYTESTRING)
    return id.identifier.string.length;
  return 0;
}

std::size_t ExpandedNodeIdBytes(const UA_ExpandedNodeId& id) {
  return NodeIdBytes(id.nodeId) + id.namespaceUri.length;
}

std::size_t ReferenceBytes(const UA_ReferenceDescription& reference) {
  return sizeof reference + NodeIdBytes(reference.referenceTypeId) +
         ExpandedNodeIdBytes(reference.nodeId) + reference.browseName.name.length +
         reference.displayName.locale.length + reference.displayName.text.length +
         ExpandedNodeIdBytes(reference.typeDefinition);
}

}  // namespace

std::shared_ptr<BrowseAnswer> NewBrowseAnswer() {
  return std::allocate_shared<BrowseAnswer>(RecycledAllocator<BrowseAnswer>());
}

BrowseAnswer::~BrowseAnswer() { DeleteReferenceArray(references_, size_); }

void BrowseAnswer::TakeReferences(UA_BrowseResult& page) {
  const std::size_t count = page.referencesSize;
  if (count == 0) return;
  for (std::size_t i = 0; i < count; ++i) bytes_ += ReferenceBytes(page.references[i]);
  if (!references_) {
    references_ = page.references;
    size_ = capacity_ = count;
  } else {
    if (size_ + count > capacity_) {
      // With 4 of 4 slots used, a page of 1 grows the array to 8, a page of 10 to 14.
      const std::size_t capacity = std::max(size_ + count, 2 * capacity_);
      void* grown = UA_realloc(references_, capacity * sizeof *references_);
      if (!grown) throw std::bad_alloc();
      references_ = static_cast<UA_ReferenceDescription*>(grown);
      capacity_ = capacity;
    }
    // The copy is shallow: texts and ids now belong to this array, so only the page's array is
    // freed, not what its records point at.
    std::memcpy(references_ + size_, page.references, count * sizeof *references_);
    size_ += count;
    UA_free(page.references);
  }
  page.references = nullptr;
  page.referencesSize = 0;
}

void BrowseAnswer::DropLast(std::size_t count) {
  for (; count > 0 && size_ > 0; --count) {
    UA_ReferenceDescription& last = references_[--size_];
    // Measured before the record is cleared, while its lengths can still be read.
    bytes_ -= ReferenceBytes(last);
    ClearReference(last);
  }
}
