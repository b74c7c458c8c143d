/*
 * Puts lines to one LogBudget while the server is started, and writes the number passed over as a
 * line of its own. FollowLog creates and ends that shared budget; in between, the server's
 * repeated callback writes held lines out first, then the count if it is due.
 */
#include "server/bounded_log.h"

#include <optional>
#include <string>

#include "foundation/console.h"
#include "server/log_budget.h"
#include "stack/console_logger.h"

namespace {

constexpr UA_Double kWriteIntervalMs = 20;

// One server per process, so one budget.
std::optional<LogBudget> budget;

std::string Warning(const std::string& message) {
  return OwnLogLine(UA_LOGLEVEL_WARNING, UA_LOGCATEGORY_SERVER, message);
}

std::string PassedOverLinesLine(std::size_t lines) {
  return Warning("Log budget: " + std::to_string(lines) +
                 " lines that clients caused not logged (beyond " + std::to_string(kLogBurstLines) +
                 " at once and " + std::to_string(kLogLinesPerSecond) + " a second)");
}

// No exception may cross the stack's C frames: a line that cannot be
// judged goes out, a count that cannot be made is not written.
bool AdmitToLog(UA_LogLevel, UA_LogCategory, const void* kind) noexcept {
  try {
    // With no budget, before the start or after the stop, everything is let through.
    return !budget || budget->Admit(kind, LogBudget::Clock::now());
  } catch (...) {
    return true;
  }
}

void WriteCount(std::size_t passedOver) noexcept {
  try {
    if (passedOver != 0) WriteLogLines(PassedOverLinesLine(passedOver));
  } catch (...) {
  }
}

void WriteHeldAndDue(UA_Server*, void*) {
  WriteHeldLogLinesWithoutWaiting();
  if (budget) WriteCount(budget->DueCount(LogBudget::Clock::now()));
}

}  // namespace

void WriteLogFromLoop(UA_Server* server) {
  UA_Server_addRepeatedCallback(server, WriteHeldAndDue, nullptr, kWriteIntervalMs, nullptr);
}

void FollowLog(UA_LifecycleState state) {
  if (state == UA_LIFECYCLESTATE_STARTED) {
    budget.emplace(LogBudget::Clock::now());
    FilterConsoleLog(AdmitToLog);
    return;
  }
  // STOPPING and STOPPED both arrive here; the first ends the budget, so the second finds none and
  // no count is written twice.
  if (!budget) return;
  FilterConsoleLog(nullptr);
  // Taken before reset() destroys the budget, or lines passed over but not yet reported would go
  // uncounted.
  const std::size_t passedOver = budget->TakeCount();
  budget.reset();
  WriteCount(passedOver);
}

std::string DroppedLinesLine(std::size_t lines) {
  return Warning("Log output: " + std::to_string(lines) +
                 " lines dropped while the output took none");
}
