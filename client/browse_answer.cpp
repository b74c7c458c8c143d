/*
 * Moves reference records by plain struct copy, so each record's memory must have one owner at a
 * time, the page or the answer.
 */
#include "client/browse_answer.h"

#include "stack/type_table.h"

BrowseAnswer::~BrowseAnswer() {
  for (UA_ReferenceDescription& reference : references)
    UA_clear(&reference, Descriptor(UA_TYPES_REFERENCEDESCRIPTION));
}

void BrowseAnswer::TakeReferences(UA_BrowseResult& page) {
  for (std::size_t i = 0; i < page.referencesSize; ++i) {
    references.push_back(page.references[i]);
    // Emptied so that clearing the page does not free what the answer now owns.
    UA_init(&page.references[i], Descriptor(UA_TYPES_REFERENCEDESCRIPTION));
  }
}

void BrowseAnswer::DropLast(std::size_t count) {
  for (; count > 0 && !references.empty(); --count) {
    UA_clear(&references.back(), Descriptor(UA_TYPES_REFERENCEDESCRIPTION));
    references.pop_back();
  }
}
