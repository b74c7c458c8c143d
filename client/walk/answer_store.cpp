#include "client/walk/answer_store.h"

#include <algorithm>
#include <utility>

AnswerStore::AnswerStore(const AnswerBudget& budget) : budget_(budget) {}

StoredAnswer* AnswerStore::Find(const UA_NodeId& node) {
  Record* record = FindRecord(node);
  return record ? &record->stored : nullptr;
}

const StoredAnswer* AnswerStore::Find(const UA_NodeId& node) const {
  const Record* record = FindRecord(node);
  return record ? &record->stored : nullptr;
}

std::optional<std::size_t> AnswerStore::LargestOfKind(AnswerKind kind) const {
  return SizesOf(kind).largest;
}

bool AnswerStore::Probing(AnswerKind kind) const { return SizesOf(kind).firstAsked > 0; }

AnswerStore::KindSizes& AnswerStore::SizesOf(AnswerKind kind) const {
  if (!lastKind_ || lastKindId_ != kind) {
    lastKind_ = &kinds_[kind];
    lastKindId_ = kind;
  }
  return *lastKind_;
}

NodeToBrowse AnswerStore::Add(const UA_NodeId& node, AnswerKind kind) {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = recordsMade_++;
    if ((index >> kChunkBits) == chunks_.size())
      chunks_.push_back(std::make_unique<Record[]>(std::size_t{1} << kChunkBits));
    At(index).self = index;
  }
  Record& record = At(index);
  record.node.Assign(node);
  record.state = State::kAsked;
  KindSizes& sizes = SizesOf(kind);
  record.kind = &sizes;
  record.first = !sizes.largest;
  record.estimate = sizes.largest.value_or(0);
  if (record.first) ++sizes.firstAsked;
  askedBytes_ += record.estimate;
  index_.Insert(record.node.get(), index);
  heldAhead_ += 1;
  return {record.node.get(), index};
}

// A tag names a record, which stays the node's while it is asked.
void AnswerStore::Store(std::uint32_t tag, const UA_NodeId& node, SharedAnswer answer) {
  if (tag >= recordsMade_) return;
  Record* record = &At(tag);
  if (record->state != State::kAsked || !NodeIdEqual()(*record->node, node)) return;
  heldAhead_ -= Size(*record);
  askedBytes_ -= record->estimate;
  record->stored.answer = std::move(answer);
  record->state = State::kHeld;
  heldAhead_ += Size(*record);
  heldAheadBytes_ += Bytes(*record);
  KindSizes& sizes = *record->kind;
  if (record->first) --sizes.firstAsked;
  if (record->stored.answer->status == UA_STATUSCODE_GOOD)
    sizes.largest = std::max(sizes.largest.value_or(0), Bytes(*record));
}

SharedAnswer AnswerStore::Use(const UA_NodeId& node) {
  Record* record = FindRecord(node);
  if (!record || record->state == State::kAsked) return nullptr;
  SharedAnswer answer = record->stored.answer;
  if (record->state == State::kKept) {
    Unlink(*record);
    Keep(*record);
    return answer;
  }
  heldAhead_ -= Size(*record);
  heldAheadBytes_ -= Bytes(*record);
  if (answer->size() <= budget_.reusableAnswer) {
    heldReused_ += Size(*record);
    heldReusedBytes_ += Bytes(*record);
    Keep(*record);
  } else {
    Erase(*record);
  }
  return answer;
}

AnswerStore::Record* AnswerStore::FindRecord(const UA_NodeId& node) {
  const std::uint32_t index = index_.Find(node);
  return index == kNone ? nullptr : &At(index);
}

const AnswerStore::Record* AnswerStore::FindRecord(const UA_NodeId& node) const {
  const std::uint32_t index = index_.Find(node);
  return index == kNone ? nullptr : &At(index);
}

// The least recently used go first when the kept answers pass the budget,
// the one just kept too when it alone passes it.
void AnswerStore::Keep(Record& record) {
  const std::uint32_t index = record.self;
  record.state = State::kKept;
  record.older = mostRecent_;
  record.newer = kNone;
  if (mostRecent_ != kNone) At(mostRecent_).newer = index;
  mostRecent_ = index;
  if (leastRecent_ == kNone) leastRecent_ = index;
  while ((heldReused_ > budget_.reusedReferences || heldReusedBytes_ > budget_.reusedBytes) &&
         leastRecent_ != kNone)
    Erase(At(leastRecent_));
}

void AnswerStore::Unlink(Record& record) {
  (record.older != kNone ? At(record.older).newer : leastRecent_) = record.newer;
  (record.newer != kNone ? At(record.newer).older : mostRecent_) = record.older;
  record.older = record.newer = kNone;
}

void AnswerStore::Erase(Record& record) {
  if (record.state == State::kKept) {
    heldReused_ -= Size(record);
    heldReusedBytes_ -= Bytes(record);
    Unlink(record);
  }
  const std::uint32_t index = record.self;
  index_.Erase(*record.node);
  record.stored = StoredAnswer{};
  free_.push_back(index);
}

// An answer counts its references, and at least one, so that empty answers
// and nodes asked count too.
std::size_t AnswerStore::Size(const Record& record) {
  const SharedAnswer& answer = record.stored.answer;
  if (!answer || answer->empty()) return 1;
  return answer->size();
}

std::size_t AnswerStore::Bytes(const Record& record) {
  return record.stored.answer ? record.stored.answer->Bytes() : 0;
}
