#include "client/browse/browse_answer.h"

#include <algorithm>

#include "stack/type_table.h"

BrowseAnswer::~BrowseAnswer() {
  const UA_DataType* type = Descriptor(UA_TYPES_REFERENCEDESCRIPTION);
  for (UA_ReferenceDescription& reference : references) UA_clear(&reference, type);
}

// The first page sets the size; later ones at least double it.
void BrowseAnswer::TakeReferences(UA_BrowseResult& page) {
  const std::size_t needed = references.size() + page.referencesSize;
  if (needed > references.capacity())
    references.reserve(std::max(needed, 2 * references.capacity()));
  const UA_DataType* type = Descriptor(UA_TYPES_REFERENCEDESCRIPTION);
  for (std::size_t i = 0; i < page.referencesSize; ++i) {
    references.push_back(page.references[i]);
    UA_init(&page.references[i], type);
  }
}

void BrowseAnswer::DropLast(std::size_t count) {
  const UA_DataType* type = Descriptor(UA_TYPES_REFERENCEDESCRIPTION);
  for (; count > 0 && !references.empty(); --count) {
    UA_clear(&references.back(), type);
    references.pop_back();
  }
}
