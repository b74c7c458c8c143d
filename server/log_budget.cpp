/*
 * A token bucket: lines_ holds what may still go out, topped up from elapsed time and spent by
 * each admitted line, except a first of its kind that finds it empty.
 */
#include "server/log_budget.h"

#include <algorithm>
#include <utility>

LogBudget::LogBudget(Clock::time_point now)
    : lines_(kLogBurstLines), refilled_(now), counted_(now) {}

void LogBudget::Refill(Clock::time_point now) {
  if (now <= refilled_) return;
  const std::chrono::duration<double> elapsed = now - refilled_;
  // Half a second gives back 10 lines; fractions carry over, and idle time cannot lift the stock
  // above 200.
  lines_ = std::min<double>(kLogBurstLines, lines_ + elapsed.count() * kLogLinesPerSecond);
  refilled_ = now;
}

bool LogBudget::Admit(const void* kind, Clock::time_point now) {
  Refill(now);
  const bool firstOfKind =
      kindsSeen_.size() < kLogKindsRemembered && kindsSeen_.insert(kind).second;
  if (lines_ >= 1) {
    lines_ -= 1;
    return true;
  }
  if (firstOfKind) return true;
  ++passedOver_;
  return false;
}

std::size_t LogBudget::DueCount(Clock::time_point now) {
  if (passedOver_ == 0 || now - counted_ < std::chrono::seconds(1)) return 0;
  counted_ = now;
  return std::exchange(passedOver_, 0);
}

std::size_t LogBudget::TakeCount() { return std::exchange(passedOver_, 0); }
