// The schedule on its own: what is due, in which order, and the guard that
// keeps new nodes back while refused ones page.
#include "client/browse/browse_schedule.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

using RequestKind = JobRequest::Kind;

BrowseJob JobFor(UA_UInt32 id, bool withPoint = false) {
  BrowseJob job;
  const UA_NodeId node = UA_NODEID_NUMERIC(1, id);
  job.node = CopyNodeId(node);
  if (withPoint) job.point = std::make_unique<ScopedRecord<UA_ByteString>>(UA_TYPES_BYTESTRING);
  return job;
}

UA_UInt32 IdOf(const BrowseJob& job) { return job.node->identifier.numeric; }

constexpr BrowseLimits kTwoByTwo{2, 0, 2, 100};

TEST(BrowseSchedule, BatchesNewNodesUrgentFirstWithinRequestsOut) {
  BrowseSchedule schedule(kTwoByTwo);
  EXPECT_EQ(schedule.Room(), 4u);
  for (UA_UInt32 id = 1; id <= 5; ++id) schedule.Queue(JobFor(id), false);
  schedule.Queue(JobFor(9), true);
  EXPECT_EQ(schedule.Room(), 0u);
  auto first = schedule.TakeBrowse();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->jobs.size(), 2u);
  EXPECT_EQ(IdOf(first->jobs[0]), 9u);
  EXPECT_EQ(IdOf(first->jobs[1]), 1u);
  schedule.Sent(1, std::move(*first));
  auto second = schedule.TakeBrowse();
  ASSERT_TRUE(second);
  schedule.Sent(2, std::move(*second));
  EXPECT_FALSE(schedule.TakeBrowse());  // two out
  ASSERT_TRUE(schedule.Answered(1));
  EXPECT_FALSE(schedule.Answered(1));  // a ticket is answered once
  EXPECT_TRUE(schedule.TakeBrowse());
}

TEST(BrowseSchedule, HandsOutReleasesThenPagesThenRefusedThenNew) {
  BrowseSchedule schedule(kTwoByTwo);
  schedule.Queue(JobFor(1), false);
  std::deque<BrowseJob> refused;
  refused.push_back(JobFor(2));
  schedule.AskAgain(refused);
  schedule.Page(JobFor(3, true));
  schedule.GiveBack(std::make_unique<ScopedRecord<UA_ByteString>>(UA_TYPES_BYTESTRING));

  EXPECT_EQ(schedule.TakeReleases().size(), 1u);
  EXPECT_TRUE(schedule.TakeReleases().empty());
  EXPECT_FALSE(schedule.TakeRetry());   // a node pages: it holds a point
  EXPECT_FALSE(schedule.TakeBrowse());  // refused nodes go first
  auto pages = schedule.TakeNextPages();
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->kind, RequestKind::kNext);
  schedule.Sent(1, std::move(*pages));
  EXPECT_FALSE(schedule.TakeNextPages());  // one BrowseNext out at a time
  EXPECT_FALSE(schedule.TakeRetry());
  schedule.Answered(1);

  auto retry = schedule.TakeRetry();
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->kind, RequestKind::kRetryRefused);
  EXPECT_EQ(IdOf(retry->jobs[0]), 2u);
  schedule.Sent(2, std::move(*retry));
  EXPECT_FALSE(schedule.TakeBrowse());  // guarded while the retried node may page
  EXPECT_EQ(schedule.Room(), 0u);
  schedule.Answered(2);
  EXPECT_FALSE(schedule.TakeRetry());  // nothing holds a point: the guard opens
  auto fresh = schedule.TakeBrowse();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(IdOf(fresh->jobs[0]), 1u);
}

TEST(BrowseSchedule, RetriesRefusedNodesNoMoreThanTheServersPoints) {
  BrowseSchedule schedule(BrowseLimits{10, 3, 2, 100});
  std::deque<BrowseJob> refused;
  for (UA_UInt32 id = 1; id <= 8; ++id) refused.push_back(JobFor(id));
  schedule.AskAgain(refused);
  auto retry = schedule.TakeRetry();
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->jobs.size(), 3u);
}

TEST(BrowseSchedule, PutsAFailedBrowseBackAtTheFrontAndHalves) {
  BrowseSchedule schedule(BrowseLimits{4, 0, 1, 100});
  for (UA_UInt32 id = 1; id <= 6; ++id) schedule.Queue(JobFor(id), false);
  auto request = schedule.TakeBrowse();
  ASSERT_TRUE(request);
  schedule.Sent(1, std::move(*request));
  auto answered = schedule.Answered(1);
  schedule.Halve(answered->jobs.size());
  schedule.PutBack(*answered);
  auto again = schedule.TakeBrowse();
  ASSERT_TRUE(again);
  ASSERT_EQ(again->jobs.size(), 2u);
  EXPECT_EQ(IdOf(again->jobs[0]), 1u);
  EXPECT_EQ(IdOf(again->jobs[1]), 2u);
}

TEST(BrowseSchedule, CloseDropsWaitingJobsAndGivesBackPagingPoints) {
  BrowseSchedule schedule(kTwoByTwo);
  schedule.Queue(JobFor(1), false);
  schedule.Page(JobFor(2, true));
  schedule.Page(JobFor(3, true));
  EXPECT_FALSE(schedule.Done());
  schedule.Close();
  EXPECT_FALSE(schedule.TakeBrowse());
  EXPECT_FALSE(schedule.TakeNextPages());
  EXPECT_EQ(schedule.TakeReleases().size(), 2u);
  EXPECT_TRUE(schedule.Done());
}

}  // namespace
