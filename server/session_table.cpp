#include "server/session_table.h"

#include <algorithm>

const SessionTable::Entry* SessionTable::Find(const UA_NodeId& session) const {
  for (const Entry& entry : entries_)
    if (UA_NodeId_equal(entry.session.get(), &session)) return &entry;
  return nullptr;
}

SessionTable::Entry& SessionTable::EntryOf(const UA_NodeId& session) {
  for (Entry& entry : entries_)
    if (UA_NodeId_equal(entry.session.get(), &session)) return entry;
  return entries_.emplace_back(Entry{CopyNodeId(session), std::nullopt});
}

void SessionTable::Attached(const UA_NodeId& session) { EntryOf(session).detachedSince.reset(); }

void SessionTable::Detached(const UA_NodeId& session, Clock::time_point at) {
  Entry& entry = EntryOf(session);
  if (!entry.detachedSince) entry.detachedSince = at;
}

void SessionTable::Closed(const UA_NodeId& session) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&session](const Entry& entry) {
                                  return UA_NodeId_equal(entry.session.get(), &session);
                                }),
                 entries_.end());
}

const UA_NodeId* SessionTable::LongestDetached() const {
  const Entry* longest = nullptr;
  for (const Entry& entry : entries_)
    if (entry.detachedSince && (!longest || *entry.detachedSince < *longest->detachedSince))
      longest = &entry;
  return longest ? longest->session.get() : nullptr;
}

std::optional<SessionTable::Clock::time_point> SessionTable::DetachedSince(
    const UA_NodeId& session) const {
  const Entry* entry = Find(session);
  return entry ? entry->detachedSince : std::nullopt;
}
