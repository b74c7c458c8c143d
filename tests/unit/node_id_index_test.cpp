// The index from node ids to numbers: entries found after any order of
// inserts and erases, numeric and other ids alike, across its growth.
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "stack/node_id_key.h"

namespace {

// Random ids fill the index to half, so that runs of neighbours form and an
// erase must move the entries behind it.
TEST(NodeIdIndex, FindsWhatIsIndexedAfterAnyOrderOfErases) {
  std::mt19937 random(7);
  std::deque<NodeIdCopy> ids;
  for (UA_UInt32 n = 0; n < 2046; ++n) {
    const UA_NodeId numeric = UA_NODEID_NUMERIC(1, static_cast<UA_UInt32>(random()) | 1u);
    ids.push_back(CopyNodeId(numeric));
  }
  const UA_NodeId named = UA_NODEID_STRING(2, const_cast<char*>("named"));
  ids.push_back(CopyNodeId(named));
  NodeIdIndex index;
  for (std::uint32_t i = 0; i < ids.size(); ++i) index.Insert(ids[i].get(), i);
  std::vector<bool> erased(ids.size(), false);
  for (int round = 0; round < 2000; ++round) {
    const auto i = static_cast<std::uint32_t>(random() % ids.size());
    index.Erase(*ids[i]);
    erased[i] = true;
  }
  for (std::uint32_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(index.Find(*ids[i]), erased[i] ? NodeIdIndex::kNone : i) << "entry " << i;
  const UA_NodeId absent = UA_NODEID_NUMERIC(1, 2);
  EXPECT_EQ(index.Find(absent), NodeIdIndex::kNone);
}

}  // namespace
