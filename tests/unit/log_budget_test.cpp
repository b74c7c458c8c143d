// The server's log budget: what clients make it log, for the whole server.
#include "server/log_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>

namespace {

using namespace std::chrono_literals;
using Clock = LogBudget::Clock;

const Clock::time_point kStart{};
const int kSessionLine = 0;
const int kRefusalLine = 0;

std::size_t Admitted(LogBudget& budget, const void* kind, Clock::time_point at, int lines) {
  std::size_t admitted = 0;
  for (int i = 0; i < lines; ++i) admitted += budget.Admit(kind, at) ? 1 : 0;
  return admitted;
}

}  // namespace

// A burst goes out whole, then a line every 1/kLogLinesPerSecond s, never
// more than the burst however long the quiet before; the rest is counted.
TEST(LogBudget, LetsABurstAndASustainedRateThroughAndCountsTheRest) {
  LogBudget budget(kStart);
  EXPECT_EQ(Admitted(budget, &kSessionLine, kStart, 250), kLogBurstLines);
  EXPECT_EQ(Admitted(budget, &kSessionLine, kStart + 1s, 100), kLogLinesPerSecond);
  EXPECT_EQ(Admitted(budget, &kSessionLine, kStart + 1500ms, 100), kLogLinesPerSecond / 2);
  EXPECT_EQ(budget.TakeCount(), 50u + 80u + 90u);
  EXPECT_EQ(Admitted(budget, &kSessionLine, kStart + 1h, 1000), kLogBurstLines)
      << "an hour's quiet refills the burst, and no more";
  EXPECT_EQ(budget.TakeCount(), 1000u - kLogBurstLines);
}

// With the budget spent, the first line of a kind not seen before still
// goes out, the second of it not; a time that goes back refills nothing.
TEST(LogBudget, TheFirstLineOfEachKindAlwaysGoesOut) {
  LogBudget budget(kStart);
  Admitted(budget, &kSessionLine, kStart, static_cast<int>(kLogBurstLines));
  EXPECT_TRUE(budget.Admit(&kRefusalLine, kStart));
  EXPECT_FALSE(budget.Admit(&kRefusalLine, kStart));
  EXPECT_FALSE(budget.Admit(&kSessionLine, kStart - 10s));
  EXPECT_EQ(budget.TakeCount(), 2u);
}

// Kinds are remembered up to a bound, so that a client cannot make the
// budget grow: a kind beyond it gets no line of its own.
TEST(LogBudget, RemembersABoundedNumberOfKinds) {
  LogBudget budget(kStart);
  static char kinds[kLogKindsRemembered + 1];
  Admitted(budget, &kinds[0], kStart, static_cast<int>(kLogBurstLines));
  for (std::size_t i = 1; i < kLogKindsRemembered; ++i)
    EXPECT_TRUE(budget.Admit(&kinds[i], kStart));
  EXPECT_FALSE(budget.Admit(&kinds[kLogKindsRemembered], kStart));
}

// The count is due a second after the last one, and only when something
// was passed over; TakeCount hands out the rest at the stop.
TEST(LogBudget, TheCountIsDueOnceASecond) {
  LogBudget budget(kStart);
  EXPECT_EQ(budget.DueCount(kStart + 5s), 0u) << "nothing passed over";
  Admitted(budget, &kSessionLine, kStart + 5s, static_cast<int>(kLogBurstLines) + 3);
  EXPECT_EQ(budget.DueCount(kStart + 5s), 3u);
  Admitted(budget, &kSessionLine, kStart + 5s, 4);
  EXPECT_EQ(budget.DueCount(kStart + 5500ms), 0u) << "half a second after the last count";
  EXPECT_EQ(budget.DueCount(kStart + 6s), 4u);
  Admitted(budget, &kSessionLine, kStart + 6s, 100);
  EXPECT_EQ(budget.TakeCount(), 100u - kLogLinesPerSecond);
  EXPECT_EQ(budget.TakeCount(), 0u);
}
