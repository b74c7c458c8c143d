#include "client/walk/answer_store.h"

#include <utility>

AnswerStore::AnswerStore(const AnswerBudget& budget) : budget_(budget) {}

StoredAnswer* AnswerStore::Find(const UA_NodeId& node) {
  Record* record = FindRecord(node);
  return record ? &record->stored : nullptr;
}

const UA_NodeId* AnswerStore::Add(const UA_NodeId& node) {
  Record record;
  record.node = CopyNodeId(node);
  const UA_NodeId key = *record.node;
  const Record& placed = records_.emplace(key, std::move(record)).first->second;
  heldAhead_ += 1;
  return placed.node.get();
}

void AnswerStore::Store(const UA_NodeId& node, SharedAnswer answer) {
  Record* record = FindRecord(node);
  if (!record || record->state != State::kAsked) return;
  heldAhead_ -= Size(*record);
  record->stored.answer = std::move(answer);
  record->state = State::kHeld;
  heldAhead_ += Size(*record);
}

SharedAnswer AnswerStore::Use(const UA_NodeId& node) {
  Record* record = FindRecord(node);
  if (!record || record->state == State::kAsked) return nullptr;
  SharedAnswer answer = record->stored.answer;
  if (record->state == State::kKept) {
    kept_.splice(kept_.end(), kept_, record->recent);
    return answer;
  }
  heldAhead_ -= Size(*record);
  if (answer->references.size() <= budget_.reusableAnswer)
    Keep(*record);
  else
    Erase(*record);
  return answer;
}

AnswerStore::Record* AnswerStore::FindRecord(const UA_NodeId& node) {
  const auto found = records_.find(node);
  return found == records_.end() ? nullptr : &found->second;
}

// The least recently used go first when the references kept pass the
// budget, the one just kept too when it alone passes it.
void AnswerStore::Keep(Record& record) {
  record.state = State::kKept;
  record.recent = kept_.insert(kept_.end(), &record);
  heldReused_ += Size(record);
  while (heldReused_ > budget_.reusedReferences && !kept_.empty()) Erase(*kept_.front());
}

void AnswerStore::Erase(Record& record) {
  if (record.state == State::kKept) {
    heldReused_ -= Size(record);
    kept_.erase(record.recent);
  }
  const UA_NodeId key = *record.node;
  records_.erase(key);
}

// An answer counts its references, and at least one, so that empty answers
// and nodes asked count too.
std::size_t AnswerStore::Size(const Record& record) {
  const SharedAnswer& answer = record.stored.answer;
  if (!answer || answer->references.empty()) return 1;
  return answer->references.size();
}
