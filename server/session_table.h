// Which session gives way when the server's session table is full. First
// the one that has been without a secure channel the longest: its client
// went away (a session is kept after its channel closes only once it was
// activated). Then, when every session has a channel, the oldest one never
// activated, once older than kActivationGrace: a client activates its
// session one round trip after creating it, so one that has not for that
// long will not, and a client could otherwise fill the table with sessions
// it never activates, on one connection. A session with a channel that was
// activated never gives way, and one that gets a channel again (its client
// came back and reactivated it) is no longer a candidate.
// Life cycle of an entry: made by Created, marked by Activated (on a
// channel) and Detached (its channel went), dropped by Closed.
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
  // Twice the time the stack's client waits for its connection in all (5 s).
  static constexpr Clock::duration kActivationGrace = std::chrono::seconds(10);

  void Created(const UA_NodeId& session, Clock::time_point at);
  void Activated(const UA_NodeId& session);
  void Detached(const UA_NodeId& session, Clock::time_point at);
  void Closed(const UA_NodeId& session);

  std::size_t Size() const { return entries_.size(); }
  // The session to close to make room at `now`, or null when none may go;
  // valid until the table next changes.
  const UA_NodeId* GivingWay(Clock::time_point now) const;
  // Since when `session` has been without a channel; nothing while it has one.
  std::optional<Clock::time_point> DetachedSince(const UA_NodeId& session) const;
  // When `session` was made; nothing for a session the table does not hold.
  std::optional<Clock::time_point> CreatedAt(const UA_NodeId& session) const;

 private:
  struct Entry {
    NodeIdCopy session;
    Clock::time_point created;
    bool activated;
    std::optional<Clock::time_point> detachedSince;
  };
  Entry& EntryOf(const UA_NodeId& session, Clock::time_point created);
  const Entry* Find(const UA_NodeId& session) const;
  const Entry* LongestDetached() const;
  const Entry* OldestNeverActivated(Clock::time_point now) const;

  // At most one entry per session of the server (100), in the order made:
  // looked through in order.
  std::vector<Entry> entries_;
};
