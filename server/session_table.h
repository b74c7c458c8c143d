// Which session gives way when the server's session table is full: the one
// that has been without a secure channel the longest. A session with a
// channel never gives way, and one that gets a channel again (its client
// came back and reactivated it) is no longer a candidate.
// Life cycle of an entry: made by Attached (the session was created, or
// activated on a channel), marked by Detached (its channel went), dropped by
// Closed.
#pragma once

#include <open62541/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "stack/node_id_key.h"

class SessionTable {
 public:
  using Clock = std::chrono::steady_clock;

  void Attached(const UA_NodeId& session);
  void Detached(const UA_NodeId& session, Clock::time_point at);
  void Closed(const UA_NodeId& session);

  std::size_t Size() const { return entries_.size(); }
  // The session to close to make room, or null when every session has a
  // channel; valid until the table next changes.
  const UA_NodeId* LongestDetached() const;
  // Since when `session` has been without a channel; nothing while it has one.
  std::optional<Clock::time_point> DetachedSince(const UA_NodeId& session) const;

 private:
  struct Entry {
    NodeIdCopy session;
    std::optional<Clock::time_point> detachedSince;
  };
  Entry& EntryOf(const UA_NodeId& session);
  const Entry* Find(const UA_NodeId& session) const;

  // At most one entry per session of the server (100): looked through in order.
  std::vector<Entry> entries_;
};
