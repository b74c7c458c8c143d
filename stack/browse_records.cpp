#include "stack/browse_records.h"

#include "stack/type_table.h"

namespace {

// Numeric ids, nearly all a walk meets, hold nothing; empty strings hold
// nothing (null, or the stack's empty-array sentinel). A string's bytes are
// one block of the stack's allocator, which its clear frees as this does;
// the record is released whole after, so it is not emptied.
void ClearNodeId(UA_NodeId& id) {
  if (id.identifierType != UA_NODEIDTYPE_NUMERIC) UA_clear(&id, Descriptor(UA_TYPES_NODEID));
}

void ClearString(UA_String& text) {
  if (text.data != nullptr && text.data != UA_EMPTY_ARRAY_SENTINEL) UA_free(text.data);
}

void ClearExpandedNodeId(UA_ExpandedNodeId& id) {
  ClearString(id.namespaceUri);
  ClearNodeId(id.nodeId);
}

// The members that may hold memory, as the stack's release finds them, in
// the reverse of the order the decoder made them: the allocator takes blocks
// back with less work so (a few per cent of the walk's frees).
void ReleaseMembers(UA_ReferenceDescription& reference) {
  ClearExpandedNodeId(reference.typeDefinition);
  ClearString(reference.displayName.text);
  ClearString(reference.displayName.locale);
  ClearString(reference.browseName.name);
  ClearExpandedNodeId(reference.nodeId);
  ClearNodeId(reference.referenceTypeId);
}

}  // namespace

void ClearReference(UA_ReferenceDescription& reference) {
  ReleaseMembers(reference);
  UA_init(&reference, Descriptor(UA_TYPES_REFERENCEDESCRIPTION));
}

void DeleteReferenceArray(UA_ReferenceDescription* references, std::size_t size) {
  if (references == nullptr || references == UA_EMPTY_ARRAY_SENTINEL) return;
  for (std::size_t i = size; i > 0; --i) ReleaseMembers(references[i - 1]);  // last made first
  UA_free(references);
}

void DeleteBrowseResultArray(UA_BrowseResult* results, std::size_t size) {
  if (results == nullptr || results == UA_EMPTY_ARRAY_SENTINEL) return;
  for (std::size_t i = 0; i < size; ++i) {
    ClearString(results[i].continuationPoint);
    DeleteReferenceArray(results[i].references, results[i].referencesSize);
  }
  UA_free(results);
}
