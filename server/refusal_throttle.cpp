/*
 * Keeps one entry per refused session, with a one-second window that opens at a refusal, not on
 * the clock's whole seconds, and a count of passed-over refusals that outlives the window.
 */
#include "server/refusal_throttle.h"

#include <algorithm>
#include <utility>

RefusalThrottle::Entry& RefusalThrottle::EntryOf(const UA_NodeId& session, Clock::time_point now) {
  for (Entry& entry : entries_)
    if (UA_NodeId_equal(entry.session.get(), &session)) return entry;
  return entries_.emplace_back(Entry{CopyNodeId(session), now, 0, 0});
}

RefusalThrottle::Verdict RefusalThrottle::Admit(const UA_NodeId& session, Clock::time_point now) {
  Entry& entry = EntryOf(session, now);
  if (now - entry.secondStarted >= std::chrono::seconds(1)) {
    entry.secondStarted = now;
    entry.loggedThisSecond = 0;
  }
  // Eight refusals within a second give five logged and three counted; the next one after that
  // second is logged and carries the 3, and the count starts again at zero.
  if (entry.loggedThisSecond == kRefusalsLoggedPerSecond) {
    ++entry.passedOver;
    return {false, 0};
  }
  ++entry.loggedThisSecond;
  return {true, std::exchange(entry.passedOver, 0)};
}

std::size_t RefusalThrottle::Forget(const UA_NodeId& session) {
  std::size_t passedOver = 0;
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& entry) {
                                  if (!UA_NodeId_equal(entry.session.get(), &session)) return false;
                                  passedOver += entry.passedOver;
                                  return true;
                                }),
                 entries_.end());
  return passedOver;
}
