// Which of the lines that clients make the server log reach the console, for
// the whole server at once (connections, sessions, renewals, monitored
// items, refusals alike): kLogBurstLines at once, and kLogLinesPerSecond
// after that. The first line of each kind (each place in the code that logs)
// always goes out, so that every kind of event shows at least once. The lines
// passed over are counted; the count is due a second after the last one was
// handed out. Pure: it decides, the caller writes. Life cycle: made full
// when the server starts serving; Admit for each line while it serves;
// TakeCount at the stop for what is left.
#pragma once

#include <chrono>
#include <cstddef>
#include <unordered_set>

constexpr std::size_t kLogBurstLines = 200;
constexpr std::size_t kLogLinesPerSecond = 20;
// Kinds remembered for their first line; a kind beyond them has none free.
constexpr std::size_t kLogKindsRemembered = 512;

class LogBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LogBudget(Clock::time_point now);

  // Whether a line of `kind` goes out now; one that does not is counted.
  bool Admit(const void* kind, Clock::time_point now);
  // The lines passed over since the last count, once a second has gone by
  // since it; 0 otherwise.
  std::size_t DueCount(Clock::time_point now);
  // The lines passed over since the last count, due or not.
  std::size_t TakeCount();

 private:
  void Refill(Clock::time_point now);

  double lines_;
  Clock::time_point refilled_;
  Clock::time_point counted_;
  std::size_t passedOver_ = 0;
  std::unordered_set<const void*> kindsSeen_;
};
