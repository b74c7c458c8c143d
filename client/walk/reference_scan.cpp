#include "client/walk/reference_scan.h"

namespace {

bool IsObjectOrVariable(UA_NodeClass nodeClass) {
  return nodeClass == UA_NODECLASS_OBJECT || nodeClass == UA_NODECLASS_VARIABLE;
}

// An empty URI still counts as one: the decoder leaves it pointing at the
// empty-array sentinel, and the server named no namespace that holds it.
bool IsOnThisServer(const UA_ExpandedNodeId& target) {
  return target.serverIndex == 0 && target.namespaceUri.data == nullptr &&
         target.namespaceUri.length == 0;
}

std::size_t ReferencesToLookAt(const BrowseAnswer& answer) {
  return answer.status == UA_STATUSCODE_GOOD ? answer.references.size() : 0;
}

}  // namespace

bool IsEntered(const UA_ReferenceDescription& reference) {
  return IsObjectOrVariable(reference.nodeClass) && IsOnThisServer(reference.nodeId);
}

bool AllSettled(const BrowseAnswer& answer, std::size_t settled) {
  return settled >= ReferencesToLookAt(answer);
}

ReferenceScan::ReferenceScan(const BrowseAnswer& answer, std::size_t settled)
    : answer_(&answer), settled_(settled), position_(settled) {}

const UA_ReferenceDescription* ReferenceScan::Next() {
  if (position_ >= ReferencesToLookAt(*answer_)) return nullptr;
  return &answer_->references[position_++];
}

void ReferenceScan::Record(Ahead found) {
  if (found != Ahead::kSettled)
    allSettled_ = false;
  else if (allSettled_)
    settled_ = position_;
}
