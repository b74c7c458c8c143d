// The walk's own work between two rounds of the client's events stays within
// a round's share however much is ready at once: many lines, long names,
// many answers already held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "client/walk/walk.h"

namespace {

struct Listing {
  std::string name;
  std::size_t children;     // below the start node
  UA_NodeClass childClass;  // entered when an Object; each child's own answer is empty
  std::size_t nameLength;   // of each child's display name
};

void PrintTo(const Listing& listing, std::ostream* out) { *out << listing.name; }

// Answers every request at the next round, waiting or not, and counts the
// walk's work between rounds as the walk itself counts it.
class ListingServer : public BrowseTransport {
 public:
  explicit ListingServer(const Listing& listing) : listing_(listing) {}

  UA_StatusCode Browse(const std::vector<const UA_NodeId*>& nodes, Ticket ticket) override {
    pending_.push_back({ticket, {}});
    for (const UA_NodeId* node : nodes) pending_.back().nodes.push_back(node->identifier.numeric);
    return UA_STATUSCODE_GOOD;
  }
  UA_StatusCode Next(const std::vector<const UA_ByteString*>&, bool, Ticket) override {
    return UA_STATUSCODE_BADNOTIMPLEMENTED;
  }
  UA_StatusCode Pump(std::deque<BrowseReply>& replies, Wait) override { return Round(replies); }
  UA_StatusCode LostConnection(UA_StatusCode) override { return UA_STATUSCODE_GOOD; }

  void Wrote(const UA_ReferenceDescription& reference) {
    const std::size_t cost = Walk::kWorkPerItem + reference.displayName.text.length;
    workSinceRound_ += cost;
    largestItem_ = std::max(largestItem_, cost);
    ++lines;
  }

  // The last stretch, after the last round, counts too.
  std::size_t MostWorkInARound() const { return std::max(mostWorkInARound_, workSinceRound_); }
  std::size_t LargestItem() const { return largestItem_; }
  std::size_t lines = 0;

 private:
  struct Request {
    Ticket ticket;
    std::vector<UA_UInt32> nodes;
  };

  UA_StatusCode Round(std::deque<BrowseReply>& replies) {
    mostWorkInARound_ = std::max(mostWorkInARound_, workSinceRound_);
    workSinceRound_ = 0;
    for (const Request& request : pending_) replies.push_back(Answer(request));
    pending_.clear();
    return UA_STATUSCODE_GOOD;
  }

  BrowseReply Answer(const Request& request) const {
    auto* results = static_cast<UA_BrowseResult*>(
        UA_Array_new(request.nodes.size(), &UA_TYPES[UA_TYPES_BROWSERESULT]));
    for (std::size_t i = 0; i < request.nodes.size(); ++i)
      if (request.nodes[i] == 0) List(results[i]);
    std::size_t size = request.nodes.size();
    return {request.ticket, UA_STATUSCODE_GOOD,
            BrowseResults::TakeOver(results, size, UA_TYPES_BROWSERESULT)};
  }

  void List(UA_BrowseResult& result) const {
    result.references = static_cast<UA_ReferenceDescription*>(
        UA_Array_new(listing_.children, &UA_TYPES[UA_TYPES_REFERENCEDESCRIPTION]));
    result.referencesSize = listing_.children;
    const std::string name(listing_.nameLength, 'n');
    for (std::size_t i = 0; i < listing_.children; ++i) {
      UA_ReferenceDescription& reference = result.references[i];
      reference.nodeClass = listing_.childClass;
      reference.nodeId.nodeId = UA_NODEID_NUMERIC(1, static_cast<UA_UInt32>(i + 1));
      reference.displayName.text = UA_STRING_ALLOC(name.c_str());
    }
  }

  Listing listing_;
  std::deque<Request> pending_;
  std::size_t workSinceRound_ = 0;
  std::size_t mostWorkInARound_ = 0;
  std::size_t largestItem_ = 0;
};

class WalkRounds : public testing::TestWithParam<Listing> {};

TEST_P(WalkRounds, WorkBetweenRoundsStaysWithinTheShare) {
  const Listing& listing = GetParam();
  ListingServer server(listing);
  Walk walk(server, {1000, 0, 4, 50000}, {50000, 20000, 64}, UA_NODEID_NUMERIC(1, 0), 0);
  const UA_StatusCode lost = walk.Run(
      [&](std::int32_t, const UA_ReferenceDescription& reference) { server.Wrote(reference); });
  ASSERT_EQ(lost, UA_STATUSCODE_GOOD);
  EXPECT_EQ(server.lines, listing.children);
  // The item that reaches the share ends the round.
  EXPECT_LT(server.MostWorkInARound(), Walk::kWorkPerRound + server.LargestItem());
}

INSTANTIATE_TEST_SUITE_P(
    Listings, WalkRounds,
    testing::Values(Listing{"ManyShortLines", 200000, UA_NODECLASS_METHOD, 8},
                    Listing{"LongNames", 2000, UA_NODECLASS_METHOD, 5000},
                    Listing{"OneNameLongerThanTheShare", 3, UA_NODECLASS_METHOD, 100000},
                    Listing{"ManyHeldEmptyAnswers", 100000, UA_NODECLASS_OBJECT, 0}),
    [](const testing::TestParamInfo<Listing>& row) { return row.param.name; });

}  // namespace
