// The server's connections without a wait: where request chunks end, what
// is kept and held for a connection whose socket has no room, when such a
// connection is closed, and the send that never waits on a real socket.
#include "server/connection_backlog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "server/request_chunks.h"
#include "server/socket_send.h"

// Named, not anonymous: the unit tests are compiled in batches.
namespace backlog_tests {

using namespace std::chrono_literals;
using ConnectionId = ConnectionBacklogs::ConnectionId;
using Clock = ConnectionBacklogs::Clock;

// A chunk of OPC UA's TCP messages, `length` bytes in all, header included,
// its body filled with `fill`.
std::string Chunk(std::uint32_t length, char fill = 'b') {
  std::string chunk = "MSGF";
  for (int shift = 0; shift < 32; shift += 8) chunk += static_cast<char>((length >> shift) & 0xff);
  chunk.resize(length < 8 ? 8 : length, fill);
  return chunk;
}

std::vector<std::string> Cut(const std::vector<std::string>& pieces) {
  ChunkBoundaries boundaries;
  std::vector<std::string> handed;
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      const std::size_t take = boundaries.UpToFirstEnd(piece);
      handed.emplace_back(piece.substr(0, take));
      piece.remove_prefix(take);
    }
  }
  return handed;
}

struct ChunkRow {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> handed;
};

class ChunkCuts : public testing::TestWithParam<ChunkRow> {};

const std::string kA = Chunk(20, 'a');
const std::string kB = Chunk(12, 'b');
const std::string kSmall = Chunk(3);  // a length shorter than its own header

INSTANTIATE_TEST_SUITE_P(Pieces, ChunkCuts,
                         testing::Values(ChunkRow{"whole_chunks_in_one_piece", {kA + kB}, {kA, kB}},
                                         ChunkRow{"a_chunk_in_pieces_its_header_split",
                                                  {kA.substr(0, 3), kA.substr(3, 7),
                                                   kA.substr(10) + kB.substr(0, 5), kB.substr(5)},
                                                  {kA.substr(0, 3), kA.substr(3, 7), kA.substr(10),
                                                   kB.substr(0, 5), kB.substr(5)}},
                                         ChunkRow{"a_length_no_chunk_can_have_hands_on_the_rest",
                                                  {kA + kSmall + kB, kB},
                                                  {kA, kSmall + kB, kB}}),
                         [](const testing::TestParamInfo<ChunkRow>& row) {
                           return row.param.name;
                         });

TEST_P(ChunkCuts, EachPieceIsHandedOnUpToEachChunkEnd) {
  EXPECT_EQ(Cut(GetParam().pieces), GetParam().handed);
}

// Sockets that take as much as `room` says, and a server that answers each
// request chunk with `replyBytes` bytes.
class Connections final : public ConnectionBacklogs::Link {
 public:
  std::map<ConnectionId, std::size_t> room;
  std::map<ConnectionId, bool> failing;
  std::map<ConnectionId, std::string> wire;
  std::map<ConnectionId, std::vector<std::string>> delivered;
  std::vector<std::pair<ConnectionId, CloseReason>> closed;
  std::size_t replyBytes = 0;
  ConnectionBacklogs* backlogs = nullptr;
  Clock::time_point now{};

  std::size_t Send(ConnectionId connection, std::string_view bytes) override {
    if (failing[connection]) return kFailed;
    const std::size_t taken = std::min(room[connection], bytes.size());
    room[connection] -= taken;
    wire[connection].append(bytes.substr(0, taken));
    return taken;
  }
  void Deliver(ConnectionId connection, std::string_view bytes) override {
    delivered[connection].emplace_back(bytes);
    // The reply names the request it answers.
    if (replyBytes != 0) backlogs->Reply(connection, std::string(replyBytes, bytes.back()), now);
  }
  void Close(ConnectionId connection, CloseReason reason) override {
    closed.emplace_back(connection, reason);
  }
};

class Backlogs : public testing::Test {
 protected:
  Backlogs() { link.backlogs = &backlogs; }
  void At(Clock::duration since) { link.now = Clock::time_point{} + since; }
  void Drain() { backlogs.Drain(link.now); }

  Connections link;
  ConnectionBacklogs backlogs{link};
};

constexpr ConnectionId kSlow = 7;
constexpr ConnectionId kOther = 8;

TEST_F(Backlogs, RepliesThatFitGoOutAtOnceAndEachRequestHasItsTurn) {
  link.room[kSlow] = 1000;
  link.room[kOther] = 1000;
  link.replyBytes = 100;
  backlogs.Received(kSlow, Chunk(20, 'a') + Chunk(20, 'b') + Chunk(20, 'c'));
  EXPECT_EQ(link.delivered[kSlow], (std::vector<std::string>{Chunk(20, 'a')}));
  // Another client's request comes in meanwhile: it goes on at once, ahead
  // of what the first sent after its first request.
  backlogs.Received(kOther, Chunk(20, 'x'));
  EXPECT_EQ(link.wire[kOther], std::string(100, 'x'));
  backlogs.Received(kSlow, Chunk(20, 'd'));
  for (const std::size_t expected : {2u, 3u, 4u}) {
    ASSERT_TRUE(backlogs.HasTurns());
    backlogs.TakeTurns();
    EXPECT_EQ(link.delivered[kSlow].size(), expected);
  }
  EXPECT_FALSE(backlogs.HasTurns());
  EXPECT_EQ(link.wire[kSlow], std::string(100, 'a') + std::string(100, 'b') +
                                  std::string(100, 'c') + std::string(100, 'd'));
  EXPECT_FALSE(backlogs.Pending());
  EXPECT_EQ(backlogs.Bytes(), 0u);
}

// Turns and drains as the server's loop has them.
void Serve(ConnectionBacklogs& backlogs, Clock::time_point now) {
  backlogs.Drain(now);
  while (backlogs.HasTurns()) backlogs.TakeTurns();
}

TEST_F(Backlogs, WhileAReplyWaitsTheRequestsAfterItWaitAndThenGoOnOneAtATime) {
  link.room[kSlow] = 150;
  link.replyBytes = 100;
  backlogs.Received(kSlow, Chunk(20, 'a') + Chunk(20, 'b') + Chunk(20, 'c'));
  backlogs.TakeTurns();
  // The second reply did not fit: the third request waits, unprocessed,
  // and has no turns.
  EXPECT_EQ(link.delivered[kSlow].size(), 2u);
  EXPECT_TRUE(backlogs.Pending());
  EXPECT_FALSE(backlogs.HasTurns());
  backlogs.Received(kSlow, Chunk(20, 'd'));
  Serve(backlogs, link.now);
  EXPECT_EQ(link.delivered[kSlow].size(), 2u);
  // Room for the rest of the second reply and a part of the third: the
  // fourth request waits again.
  link.room[kSlow] = 50 + 60;
  Serve(backlogs, link.now);
  EXPECT_EQ(link.delivered[kSlow].size(), 3u);
  link.room[kSlow] = 1000;
  Serve(backlogs, link.now);
  EXPECT_EQ(link.delivered[kSlow].size(), 4u);
  EXPECT_EQ(link.wire[kSlow], std::string(100, 'a') + std::string(100, 'b') +
                                  std::string(100, 'c') + std::string(100, 'd'));
  EXPECT_FALSE(backlogs.Pending());
  EXPECT_TRUE(link.closed.empty());
}

TEST_F(Backlogs, AConnectionThatTakesNothingForTheStallLimitIsClosed) {
  link.replyBytes = 100;
  backlogs.Received(kSlow, Chunk(20, 'a'));
  At(kStallLimit - 1ms);
  Drain();
  EXPECT_TRUE(link.closed.empty());
  At(kStallLimit);
  Drain();
  EXPECT_EQ(link.closed,
            (std::vector<std::pair<ConnectionId, CloseReason>>{{kSlow, CloseReason::kStalled}}));
  // What it had is gone; what comes for it now is dropped.
  EXPECT_EQ(backlogs.Bytes(), 0u);
  EXPECT_FALSE(backlogs.Reply(kSlow, "late", link.now));
  backlogs.Received(kSlow, Chunk(20, 'b'));
  EXPECT_EQ(link.delivered[kSlow].size(), 1u);
}

TEST_F(Backlogs, AReaderThatKeepsTakingALittleIsServedInFullHoweverLongItTakes) {
  link.replyBytes = 1000;
  backlogs.Received(kSlow, Chunk(20, 'a') + Chunk(20, 'b'));
  // Ten bytes every 1.5 s: 200 s for the two replies.
  for (int step = 1; backlogs.Pending() || backlogs.HasTurns(); ++step) {
    At(step * 1500ms);
    link.room[kSlow] = 10;
    Serve(backlogs, link.now);
    ASSERT_TRUE(link.closed.empty()) << "after " << step << " steps";
  }
  EXPECT_EQ(link.wire[kSlow], std::string(1000, 'a') + std::string(1000, 'b'));
}

TEST_F(Backlogs, WhatOneConnectionKeepsOrHoldsIsBounded) {
  backlogs.Reply(kSlow, std::string(kKeptBytesPerConnection, 'k'), link.now);
  EXPECT_TRUE(link.closed.empty());
  EXPECT_FALSE(backlogs.Reply(kSlow, "k", link.now));
  // Requests that come while a reply waits.
  backlogs.Reply(kOther, "kept", link.now);
  const std::string request = Chunk(64 * 1024);
  for (std::size_t held = 0; held <= kHeldBytesPerConnection; held += request.size())
    backlogs.Received(kOther, request);
  EXPECT_EQ(link.closed,
            (std::vector<std::pair<ConnectionId, CloseReason>>{
                {kSlow, CloseReason::kKeptTooMuch}, {kOther, CloseReason::kHeldTooMuch}}));
  EXPECT_EQ(backlogs.Bytes(), 0u);
}

TEST_F(Backlogs, PastTheBoundForAllTheConnectionThatTookNothingForLongestGoesFirst) {
  const std::size_t share = kBacklogBytesInAll / 3;
  for (const ConnectionId connection : {ConnectionId{1}, ConnectionId{2}, ConnectionId{3}}) {
    At(connection * 100ms);
    backlogs.Reply(connection, std::string(share, 'k'), link.now);
  }
  // The first takes a little, later than the others began to wait; a
  // fourth only holds requests, having its turns.
  At(400ms);
  link.room[1] = 10;
  Drain();
  backlogs.Received(4, Chunk(20) + Chunk(1000));
  backlogs.Reply(5, std::string(share, 'k'), link.now);
  EXPECT_EQ(link.closed, (std::vector<std::pair<ConnectionId, CloseReason>>{
                             {2, CloseReason::kAllTooMuch}, {3, CloseReason::kAllTooMuch}}));
  EXPECT_LE(backlogs.Bytes(), kBacklogBytesInAll);
}

TEST_F(Backlogs, ACloseTheServerAsksForWaitsForTheKeptRepliesWithinTheLimit) {
  backlogs.Reply(kOther, "sent at once", link.now);  // no room: kept
  backlogs.CloseWhenSent(kSlow);
  EXPECT_EQ(link.closed.size(), 1u) << "nothing kept: closed at once";
  backlogs.CloseWhenSent(kOther);
  backlogs.Received(kOther, Chunk(20));
  EXPECT_TRUE(link.delivered[kOther].empty());
  EXPECT_EQ(link.closed.size(), 1u);
  link.room[kOther] = 100;
  Drain();
  EXPECT_EQ(link.wire[kOther], "sent at once");
  EXPECT_EQ(link.closed, (std::vector<std::pair<ConnectionId, CloseReason>>{
                             {kSlow, CloseReason::kAsked}, {kOther, CloseReason::kAsked}}));
}

TEST_F(Backlogs, OnceTheServerStopsItsClosesComeAtOnce) {
  backlogs.Reply(kSlow, "kept", link.now);
  backlogs.CloseWhenSent(kSlow);
  backlogs.Reply(kOther, "kept", link.now);
  backlogs.StopWaiting();
  backlogs.CloseWhenSent(kOther);
  EXPECT_EQ(link.closed, (std::vector<std::pair<ConnectionId, CloseReason>>{
                             {kSlow, CloseReason::kAsked}, {kOther, CloseReason::kAsked}}));
}

TEST_F(Backlogs, AFailedSendClosesTheConnectionAndAClosedOneIsForgotten) {
  link.failing[kSlow] = true;
  EXPECT_FALSE(backlogs.Reply(kSlow, "reply", link.now));
  EXPECT_EQ(link.closed,
            (std::vector<std::pair<ConnectionId, CloseReason>>{{kSlow, CloseReason::kSendFailed}}));
  // The same id, a new connection.
  backlogs.Closed(kSlow);
  link.failing[kSlow] = false;
  link.room[kSlow] = 100;
  EXPECT_TRUE(backlogs.Reply(kSlow, "reply", link.now));
  EXPECT_EQ(link.wire[kSlow], "reply");
}

// A connected pair of stream sockets whose first end has as little room as
// the system allows; it blocks, as the stack's accepted sockets do on
// Linux, unless asked not to.
struct SocketPair {
  explicit SocketPair(bool blocking) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) ends[0] = ends[1] = -1;
    const int small = 4096;
    setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (!blocking) fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  }
  ~SocketPair() {
    for (const int end : ends)
      if (end >= 0) close(end);
  }
  int ends[2];
};

class SocketSendRow : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Sockets, SocketSendRow, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& row) {
                           return row.param ? "blocking" : "non_blocking";
                         });

TEST_P(SocketSendRow, TakesWhatTheSocketHasRoomForAndNeverWaits) {
  SocketPair pair(GetParam());
  ASSERT_GE(pair.ends[0], 0);
  const std::string block(1 << 20, 'x');
  const auto start = Clock::now();
  const SocketSend first = SendWithoutWaiting(static_cast<std::uintptr_t>(pair.ends[0]), block);
  EXPECT_EQ(first.error, 0);
  EXPECT_GT(first.sent, 0u);
  EXPECT_LT(first.sent, block.size());
  const SocketSend full = SendWithoutWaiting(static_cast<std::uintptr_t>(pair.ends[0]), block);
  EXPECT_EQ(full.error, 0);
  EXPECT_EQ(full.sent, 0u);
  EXPECT_LT(Clock::now() - start, 500ms);
}

TEST_P(SocketSendRow, ReportsAPeerThatHasGoneWithoutASignal) {
  SocketPair pair(GetParam());
  ASSERT_GE(pair.ends[0], 0);
  close(std::exchange(pair.ends[1], -1));
  const SocketSend sent = SendWithoutWaiting(static_cast<std::uintptr_t>(pair.ends[0]), "y");
  EXPECT_EQ(sent.error, EPIPE);
  EXPECT_FALSE(SocketErrorText(sent.error).empty());
}

}  // namespace backlog_tests
