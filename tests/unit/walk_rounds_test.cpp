// The walk's own work between two rounds of the client's events stays within
// a round's share however much is ready at once: many lines, long names,
// many answers already held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>

#include "walk_fixture.h"

namespace {

struct Listing {
  std::string name;
  std::size_t children;     // below the start node
  UA_NodeClass childClass;  // entered when an Object; each child's own answer is empty
  std::size_t nameLength;   // of each child's display name
};

void PrintTo(const Listing& listing, std::ostream* out) { *out << listing.name; }

// The walk's work between rounds, counted as the walk itself counts it.
class WorkMeter {
 public:
  void Wrote(const UA_ReferenceDescription& reference) {
    const std::size_t cost = Walk::kWorkPerItem + reference.displayName.text.length;
    workSinceRound_ += cost;
    largestItem_ = std::max(largestItem_, cost);
  }
  void Round() {
    mostWorkInARound_ = std::max(mostWorkInARound_, workSinceRound_);
    workSinceRound_ = 0;
  }

  // The last stretch, after the last round, counts too.
  std::size_t MostWorkInARound() const { return std::max(mostWorkInARound_, workSinceRound_); }
  std::size_t LargestItem() const { return largestItem_; }

 private:
  std::size_t workSinceRound_ = 0;
  std::size_t mostWorkInARound_ = 0;
  std::size_t largestItem_ = 0;
};

// Node 0 lists the children; each child's own answer is empty.
Space ListingSpace(const Listing& listing) {
  Space space{{0, {}}};
  const std::string name(listing.nameLength, 'n');
  for (UA_UInt32 child = 1; child <= listing.children; ++child) {
    space[0].push_back({listing.childClass, child, name});
    space[child] = {};
  }
  return space;
}

class WalkRounds : public testing::TestWithParam<Listing> {};

TEST_P(WalkRounds, WorkBetweenRoundsStaysWithinTheShare) {
  const Listing& listing = GetParam();
  const Space space = ListingSpace(listing);
  // Every request is answered at the next round, waiting or not.
  MemoryServer server(space, Serving().AnswersAtOnce());
  WorkMeter meter;
  server.onLine = [&](const UA_ReferenceDescription& reference) { meter.Wrote(reference); };
  server.onPump = [&] { meter.Round(); };
  const Outcome outcome = RunWalk(server, WalkSettings().InFlight(4));
  ASSERT_EQ(outcome.lost, UA_STATUSCODE_GOOD);
  EXPECT_EQ(outcome.lines.size(), listing.children);
  // The item that reaches the share ends the round.
  EXPECT_LT(meter.MostWorkInARound(), Walk::kWorkPerRound + meter.LargestItem());
}

INSTANTIATE_TEST_SUITE_P(
    Listings, WalkRounds,
    testing::Values(Listing{"ManyShortLines", 200000, UA_NODECLASS_METHOD, 8},
                    Listing{"LongNames", 2000, UA_NODECLASS_METHOD, 5000},
                    Listing{"OneNameLongerThanTheShare", 3, UA_NODECLASS_METHOD, 100000},
                    Listing{"ManyHeldEmptyAnswers", 100000, UA_NODECLASS_OBJECT, 0}),
    [](const testing::TestParamInfo<Listing>& row) { return row.param.name; });

}  // namespace
