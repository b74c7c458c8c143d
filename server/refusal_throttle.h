// Which refusals of a session reach the log: the first kRefusalsLoggedPerSecond
// in each second of that session, so that no client can flood the console.
// Those passed over are counted and named with the session's next logged
// refusal, or, when none comes, by Forget as the session closes. Life cycle
// of a session's entry: made by its first refusal, dropped by Forget when
// the session closes.
#pragma once

#include <open62541/types.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "stack/node_id_key.h"

constexpr std::size_t kRefusalsLoggedPerSecond = 5;

class RefusalThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Verdict {
    bool logged;
    std::size_t passedOverBefore;  // refusals of this session not logged since its last logged one
  };

  Verdict Admit(const UA_NodeId& session, Clock::time_point now);
  // Drops the session's entry; the refusals passed over since its last
  // logged one, for the log's last word on the session.
  std::size_t Forget(const UA_NodeId& session);

 private:
  struct Entry {
    NodeIdCopy session;
    Clock::time_point secondStarted;
    std::size_t loggedThisSecond;
    std::size_t passedOver;
  };
  Entry& EntryOf(const UA_NodeId& session, Clock::time_point now);

  // At most one entry per open session: few, so looked through in order.
  std::vector<Entry> entries_;
};
