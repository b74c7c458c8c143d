/*
 * Keeps a list of sessions with their creation time, activation and loss of channel, from which
 * GivingWay picks the one to close. Created, Activated and Detached all go through EntryOf, which
 * adds a missing session, so an event for an unannounced one is not lost. The queries add nothing,
 * and Closed removes the entry.
 */
#include "server/session_table.h"

#include <algorithm>

const SessionTable::Entry* SessionTable::Find(const UA_NodeId& session) const {
  for (const Entry& entry : entries_)
    if (UA_NodeId_equal(entry.session.get(), &session)) return &entry;
  return nullptr;
}

// `created` counts only for a new entry; a known one keeps its first time. The reference holds
// until the list next changes.
SessionTable::Entry& SessionTable::EntryOf(const UA_NodeId& session, Clock::time_point created) {
  for (Entry& entry : entries_)
    if (UA_NodeId_equal(entry.session.get(), &session)) return entry;
  return entries_.emplace_back(Entry{CopyNodeId(session), created, false, std::nullopt});
}

void SessionTable::Created(const UA_NodeId& session, Clock::time_point at) { EntryOf(session, at); }

void SessionTable::Activated(const UA_NodeId& session) {
  // A session the table missed counts as made long ago.
  Entry& entry = EntryOf(session, Clock::time_point{});
  entry.activated = true;
  entry.detachedSince.reset();
}

void SessionTable::Detached(const UA_NodeId& session, Clock::time_point at) {
  Entry& entry = EntryOf(session, Clock::time_point{});
  // A repeated event keeps the first time, so the session does not lose its place in the order.
  if (!entry.detachedSince) entry.detachedSince = at;
}

void SessionTable::Closed(const UA_NodeId& session) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&session](const Entry& entry) {
                                  return UA_NodeId_equal(entry.session.get(), &session);
                                }),
                 entries_.end());
}

const SessionTable::Entry* SessionTable::LongestDetached() const {
  const Entry* longest = nullptr;
  for (const Entry& entry : entries_)
    if (entry.detachedSince && (!longest || *entry.detachedSince < *longest->detachedSince))
      longest = &entry;
  return longest;
}

// With sessions made at 0 s and 4 s and never activated, a call at 11 s picks the first: it is 11
// s old, the other only 7.
const SessionTable::Entry* SessionTable::OldestNeverActivated(Clock::time_point now) const {
  const Entry* oldest = nullptr;
  for (const Entry& entry : entries_)
    if (!entry.activated && now - entry.created >= kActivationGrace &&
        (!oldest || entry.created < oldest->created))
      oldest = &entry;
  return oldest;
}

const UA_NodeId* SessionTable::GivingWay(Clock::time_point now) const {
  const Entry* entry = LongestDetached();
  if (!entry) entry = OldestNeverActivated(now);
  return entry ? entry->session.get() : nullptr;
}

// Gives nothing for a session the table does not hold as well, so an empty result alone does not
// prove a channel.
std::optional<SessionTable::Clock::time_point> SessionTable::DetachedSince(
    const UA_NodeId& session) const {
  const Entry* entry = Find(session);
  return entry ? entry->detachedSince : std::nullopt;
}

std::optional<SessionTable::Clock::time_point> SessionTable::CreatedAt(
    const UA_NodeId& session) const {
  const Entry* entry = Find(session);
  return entry ? std::optional<Clock::time_point>(entry->created) : std::nullopt;
}
