// The schedule on its own: what is due, in which order, and the guard that
// keeps new nodes back while refused ones page.
#include "client/browse/browse_schedule.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using RequestKind = JobRequest::Kind;

// Makes a job that is not waiting anywhere yet; the caller decides through Queue, AskAgain or
// Page. The point is an empty byte string, since these tests look at whether a job has one and not
// at its content.
JobId JobFor(BrowseSchedule& schedule, UA_UInt32 id, bool withPoint = false) {
  const UA_NodeId node = UA_NODEID_NUMERIC(1, id);
  const JobId job = schedule.New(node);
  if (withPoint)
    schedule.Job(job).point = std::make_unique<ScopedRecord<UA_ByteString>>(UA_TYPES_BYTESTRING);
  return job;
}

// Keeps the request's order, so comparisons check the sequence as well as the set. The ids are
// read through the schedule, so call this before any of the jobs is ended and its slot reused.
std::vector<UA_UInt32> IdsOf(BrowseSchedule& schedule, const JobRequest& request) {
  std::vector<UA_UInt32> ids;
  for (const JobId job : request.jobs) ids.push_back(schedule.Job(job).node->identifier.numeric);
  return ids;
}

using Ids = std::vector<UA_UInt32>;

// Two nodes per Browse and two requests out give an empty schedule room for 2 x 2 = 4 nodes. The
// zero means no limit on continuation points.
constexpr BrowseLimits kTwoByTwo{2, 0, 2, 100};

TEST(BrowseSchedule, BatchesNewNodesUrgentFirstWithinRequestsOut) {
  BrowseSchedule schedule(kTwoByTwo);
  EXPECT_EQ(schedule.Room(), 4u);
  for (UA_UInt32 id = 1; id <= 5; ++id) schedule.Queue(JobFor(schedule, id), false);
  schedule.Queue(JobFor(schedule, 9), true);
  // Six jobs wait against room for four, so the result must stop at zero rather than wrap.
  EXPECT_EQ(schedule.Room(), 0u);
  auto first = schedule.TakeBrowse();
  ASSERT_TRUE(first);
  // Node 9 was queued last but as urgent, so it leads, and node 1 fills the second place in the
  // batch.
  EXPECT_EQ(IdsOf(schedule, *first), (Ids{9, 1}));
  // The request moves into the schedule under its ticket number, and Answered hands it back, so
  // the local one must not be read after this.
  schedule.Sent(1, std::move(*first));
  auto second = schedule.TakeBrowse();
  ASSERT_TRUE(second);
  EXPECT_EQ(IdsOf(schedule, *second), (Ids{2, 3}));
  schedule.Sent(2, std::move(*second));
  EXPECT_FALSE(schedule.TakeBrowse());  // two out
  ASSERT_TRUE(schedule.Answered(1));
  EXPECT_FALSE(schedule.Answered(1));  // a ticket is answered once
  auto third = schedule.TakeBrowse();
  ASSERT_TRUE(third);
  EXPECT_EQ(IdsOf(schedule, *third), (Ids{4, 5}));
  schedule.Sent(3, std::move(*third));
  // Ticket 3 is still out here, so requests have to be found by ticket and not by the order they
  // were sent in.
  auto answered = schedule.Answered(2);  // not the last one sent
  ASSERT_TRUE(answered);
  EXPECT_EQ(IdsOf(schedule, *answered), (Ids{2, 3}));
  EXPECT_EQ(IdsOf(schedule, *schedule.Answered(3)), (Ids{4, 5}));
}

// One job or point is placed in each waiting group, new nodes first, so the order they come out in
// cannot be owed to the order they went in.
TEST(BrowseSchedule, HandsOutReleasesThenPagesThenRefusedThenNew) {
  BrowseSchedule schedule(kTwoByTwo);
  schedule.Queue(JobFor(schedule, 1), false);
  schedule.AskAgain({JobFor(schedule, 2)});
  schedule.Page(JobFor(schedule, 3, true));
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
  // The returned request is dropped and node 3 is not paged again, so it no longer holds back the
  // refused node.
  schedule.Answered(1);

  auto retry = schedule.TakeRetry();
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->kind, RequestKind::kRetryRefused);
  EXPECT_EQ(IdsOf(schedule, *retry), (Ids{2}));
  schedule.Sent(2, std::move(*retry));
  EXPECT_FALSE(schedule.TakeBrowse());  // guarded while the retried node may page
  // Only one new node waits and one request is out, yet the guard brings the room down to zero.
  EXPECT_EQ(schedule.Room(), 0u);
  schedule.Answered(2);
  EXPECT_FALSE(schedule.TakeRetry());  // nothing holds a point: the guard opens
  auto fresh = schedule.TakeBrowse();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(IdsOf(schedule, *fresh), (Ids{1}));
}

TEST(BrowseSchedule, RetriesRefusedNodesNoMoreThanTheServersPoints) {
  // A Browse could take ten nodes, so the three continuation points are what cuts the eight
  // refused nodes down to three.
  BrowseSchedule schedule(BrowseLimits{10, 3, 2, 100});
  std::vector<JobId> refused;
  for (UA_UInt32 id = 1; id <= 8; ++id) refused.push_back(JobFor(schedule, id));
  schedule.AskAgain(refused);
  auto retry = schedule.TakeRetry();
  ASSERT_TRUE(retry);
  EXPECT_EQ(IdsOf(schedule, *retry), (Ids{1, 2, 3}));
}

// The first Browse takes nodes 1 to 4. Halving 4 gives 2, and putting the four back ahead of 5 and
// 6 makes the next batch 1 and 2; put back at the end, they would have left 5 and 6 to go first.
TEST(BrowseSchedule, PutsAFailedBrowseBackAtTheFrontAndHalves) {
  BrowseSchedule schedule(BrowseLimits{4, 0, 1, 100});
  for (UA_UInt32 id = 1; id <= 6; ++id) schedule.Queue(JobFor(schedule, id), false);
  auto request = schedule.TakeBrowse();
  ASSERT_TRUE(request);
  schedule.Sent(1, std::move(*request));
  auto answered = schedule.Answered(1);
  schedule.Halve(answered->jobs.size());
  schedule.PutBack(*answered);
  auto again = schedule.TakeBrowse();
  ASSERT_TRUE(again);
  EXPECT_EQ(IdsOf(schedule, *again), (Ids{1, 2}));
}

// An ended job's slot is emptied and goes to the next new job.
TEST(BrowseSchedule, ReusesTheSlotOfAnEndedJobEmptied) {
  BrowseSchedule schedule(kTwoByTwo);
  const JobId first = JobFor(schedule, 1, true);
  // Set away from their defaults, like the point above, so that anything left over from the ended
  // job shows in the next one.
  schedule.Job(first).attempts = 1;
  schedule.Job(first).restarted = true;
  schedule.End(first);
  const JobId second = JobFor(schedule, 2);
  // Ids are reused, so an id kept after End may name a different job.
  EXPECT_EQ(second, first);
  const BrowseJob& job = schedule.Job(second);
  EXPECT_EQ(job.node->identifier.numeric, 2u);
  EXPECT_FALSE(job.point);
  EXPECT_EQ(job.attempts, 0u);
  EXPECT_FALSE(job.restarted);
  ASSERT_TRUE(job.answer);
  EXPECT_TRUE(job.answer->empty());
  // The freed slot is given out once: node 2's job is still in it, so a further job needs another.
  EXPECT_NE(JobFor(schedule, 3), first);
}

TEST(BrowseSchedule, CloseDropsWaitingJobsAndGivesBackPagingPoints) {
  BrowseSchedule schedule(kTwoByTwo);
  schedule.Queue(JobFor(schedule, 1), false);
  schedule.Page(JobFor(schedule, 2, true));
  schedule.Page(JobFor(schedule, 3, true));
  EXPECT_FALSE(schedule.Done());
  schedule.Close();
  EXPECT_FALSE(schedule.TakeBrowse());
  EXPECT_FALSE(schedule.TakeNextPages());
  // Two paging nodes give two points to release, while the queued node had none. They are
  // collected before Done is expected to hold.
  EXPECT_EQ(schedule.TakeReleases().size(), 2u);
  EXPECT_TRUE(schedule.Done());
}

}  // namespace
