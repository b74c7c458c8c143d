/*
 * Follows one node's pages, keeping a 64-bit key for each reference seen, so that a page of
 * repeats can be told from one that makes progress.
 */
#include "client/browse/paging.h"

namespace {

std::uint64_t ReferenceKey(const UA_ReferenceDescription& reference) {
  return static_cast<std::uint64_t>(UA_NodeId_hash(&reference.referenceTypeId)) << 32 ^
         UA_NodeId_hash(&reference.nodeId.nodeId);
}

}  // namespace

PagingRecord::Step PagingRecord::Follow(BrowseAnswer& answer, UA_BrowseResult& page,
                                        std::size_t pagesPerNode) {
  const bool empty = page.referencesSize == 0;
  // Must run before the references move: the first call fills seen_ from the answer, where this
  // page's own would already look old.
  Track(answer, page);
  answer.TakeReferences(page);
  if (page.continuationPoint.length == 0) return Step::kComplete;
  // An empty page that still names a point ends paging at once, without waiting for kStalePages.
  const bool stale = Endless() || empty;
  if (stale) answer.DropLast(staleReferences_);
  if (stale || pages_ >= pagesPerNode) return Step::kGiveUp;
  return Step::kNextPage;
}

void PagingRecord::Track(const BrowseAnswer& answer, const UA_BrowseResult& page) {
  if (pages_++ == 0) {
    seen_ = std::make_unique<std::unordered_set<std::uint64_t>>();
    for (const UA_ReferenceDescription& reference : answer) seen_->insert(ReferenceKey(reference));
  }
  bool anythingNew = false;
  // The insert stands left of the || so that each key is recorded even after a new one was found.
  for (std::size_t i = 0; i < page.referencesSize; ++i)
    anythingNew = seen_->insert(ReferenceKey(page.references[i])).second || anythingNew;
  stalePages_ = anythingNew ? 0 : stalePages_ + 1;
  staleReferences_ = anythingNew ? 0 : staleReferences_ + page.referencesSize;
}
