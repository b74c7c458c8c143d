#include "client/browse_answer.h"

BrowseAnswer::~BrowseAnswer() {
  for (UA_ReferenceDescription& reference : references)
    UA_clear(&reference, Descriptor(UA_TYPES_REFERENCEDESCRIPTION));
}

void BrowseAnswer::TakeReferences(UA_BrowseResult& page) {
  references.reserve(references.size() + page.referencesSize);
  for (std::size_t i = 0; i < page.referencesSize; ++i) {
    references.push_back(page.references[i]);
    UA_init(&page.references[i], Descriptor(UA_TYPES_REFERENCEDESCRIPTION));
  }
}

NodeIdCopy CopyNodeId(const UA_NodeId& id) {
  auto copy = std::make_unique<ScopedRecord<UA_NodeId>>(UA_TYPES_NODEID);
  UA_copy(&id, copy->get(), Descriptor(UA_TYPES_NODEID));
  return copy;
}
