// The store of answers on its own: what it holds ahead of the walk, and the
// small answers it keeps for nodes reached again, least recently used out
// first.
#include "client/walk/answer_store.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr std::size_t kNoByteLimit = ~std::size_t{0} / 2;

SharedAnswer AnswerOf(std::size_t references) {
  auto answer = std::make_shared<BrowseAnswer>();
  UA_BrowseResult page;
  UA_BrowseResult_init(&page);
  page.references = static_cast<UA_ReferenceDescription*>(
      UA_Array_new(references, &UA_TYPES[UA_TYPES_REFERENCEDESCRIPTION]));
  page.referencesSize = references;
  answer->TakeReferences(page);
  UA_BrowseResult_clear(&page);
  return answer;
}

UA_NodeId Node(UA_UInt32 id) { return UA_NODEID_NUMERIC(1, id); }

// Asks and stores `references` references for `id`.
void Hold(AnswerStore& store, UA_UInt32 id, std::size_t references) {
  store.Store(store.Add(Node(id), kStartKind).tag, Node(id), AnswerOf(references));
}

TEST(AnswerStore, CountsWhatItHoldsAheadAndWhatItKeeps) {
  AnswerStore store(AnswerBudget{1000, 1000, 10, kNoByteLimit});
  const NodeToBrowse asked = store.Add(Node(1), kStartKind);
  EXPECT_EQ(store.HeldAhead(), 1u);  // an asked node counts one
  EXPECT_EQ(store.Use(Node(1)), nullptr);
  store.Store(asked.tag, Node(1), AnswerOf(4));
  EXPECT_EQ(store.HeldAhead(), 4u);
  Hold(store, 2, 0);
  EXPECT_EQ(store.HeldAhead(), 5u);  // an empty answer counts one
  EXPECT_NE(store.Use(Node(1)), nullptr);
  EXPECT_EQ(store.HeldAhead(), 1u);
  EXPECT_EQ(store.HeldReused(), 4u);
}

TEST(AnswerStore, KeepsOnlyAnswersNoLargerThanReusable) {
  AnswerStore store(AnswerBudget{1000, 1000, 3, kNoByteLimit});
  Hold(store, 1, 3);
  Hold(store, 2, 4);
  const SharedAnswer kept = store.Use(Node(1));
  const SharedAnswer gone = store.Use(Node(2));
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(store.Use(Node(1)), kept);
  EXPECT_EQ(store.Use(Node(2)), nullptr);
  EXPECT_EQ(store.Find(Node(2)), nullptr);  // asked again when needed again
}

TEST(AnswerStore, PushesOutTheLeastRecentlyUsedBeyondItsBudget) {
  AnswerStore store(AnswerBudget{1000, 6, 10, kNoByteLimit});
  Hold(store, 1, 2);
  Hold(store, 2, 2);
  Hold(store, 3, 2);
  store.Use(Node(1));
  store.Use(Node(2));
  store.Use(Node(3));
  store.Use(Node(1));  // now 2 is the least recently used
  Hold(store, 4, 2);
  store.Use(Node(4));
  EXPECT_EQ(store.HeldReused(), 6u);
  EXPECT_EQ(store.Find(Node(2)), nullptr);
  EXPECT_NE(store.Find(Node(1)), nullptr);
  EXPECT_NE(store.Find(Node(3)), nullptr);
  EXPECT_NE(store.Find(Node(4)), nullptr);
}

TEST(AnswerStore, AnAnswerAlonePastTheBudgetIsNotKept) {
  AnswerStore store(AnswerBudget{1000, 3, 10, kNoByteLimit});
  Hold(store, 1, 2);
  store.Use(Node(1));
  Hold(store, 2, 5);
  EXPECT_NE(store.Use(Node(2)), nullptr);
  EXPECT_EQ(store.Find(Node(2)), nullptr);
  EXPECT_EQ(store.Find(Node(1)), nullptr);
  EXPECT_EQ(store.HeldReused(), 0u);
}

TEST(AnswerStore, StoresOnlyForANodeAsked) {
  AnswerStore store(AnswerBudget{1000, 1000, 10, kNoByteLimit});
  store.Store(0, Node(7), AnswerOf(2));  // no node asked at all
  EXPECT_EQ(store.Find(Node(7)), nullptr);
  const NodeToBrowse asked = store.Add(Node(8), kStartKind);
  store.Store(asked.tag, Node(7), AnswerOf(2));      // another node's tag
  store.Store(asked.tag + 1, Node(8), AnswerOf(2));  // a tag never given
  EXPECT_EQ(store.Find(Node(7)), nullptr);
  EXPECT_EQ(store.HeldAhead(), 1u);  // node 8, asked, counts one
  store.Store(asked.tag, Node(8), AnswerOf(3));
  store.Store(asked.tag, Node(8), AnswerOf(5));  // stored already
  EXPECT_EQ(store.HeldAhead(), 3u);
}

}  // namespace
