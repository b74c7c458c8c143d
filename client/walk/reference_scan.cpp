/*
 * Next moves a position through the answer's references, and Record, called after it, lets the
 * mark follow until one is not settled.
 */
#include "client/walk/reference_scan.h"

namespace {

std::size_t ReferencesToLookAt(const BrowseAnswer& answer) {
  return answer.status == UA_STATUSCODE_GOOD ? answer.size() : 0;
}

}  // namespace

bool AllSettled(const BrowseAnswer& answer, std::size_t settled) {
  return settled >= ReferencesToLookAt(answer);
}

ReferenceScan::ReferenceScan(const BrowseAnswer& answer, std::size_t settled)
    : answer_(&answer), settled_(settled), position_(settled) {}

const UA_ReferenceDescription* ReferenceScan::Next() {
  if (position_ >= ReferencesToLookAt(*answer_)) return nullptr;
  return &(*answer_)[position_++];
}

void ReferenceScan::Record(Ahead found) {
  // From mark 0, settled, pending, settled leaves the mark at 1, so the next look starts at the
  // pending one.
  if (found != Ahead::kSettled)
    allSettled_ = false;
  else if (allSettled_)
    settled_ = position_;
}
