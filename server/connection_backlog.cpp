/*
 * Moves bytes between clients and server through a Link, storing what cannot go on yet in a record
 * per connection. Replies pass through Reply, Keep and then Drain; requests pass through Received,
 * Hold and then TakeTurns, which skips a connection while it has replies kept. bytes_ and
 * keptBytes_ sum the sizes over the records, so a change to a record's Pieces needs the matching
 * change to them. The link can call back into this class, so a record is marked closing before the
 * link is told to close it.
 */
#include "server/connection_backlog.h"

#include <utility>

void ConnectionBacklogs::Pieces::Append(std::string_view bytes) {
  // Empty pieces are never stored, so a size of 0 and an empty deque mean the same.
  if (bytes.empty()) return;
  pieces_.emplace_back(bytes);
  size_ += bytes.size();
}

std::string_view ConnectionBacklogs::Pieces::Front() const {
  return pieces_.empty() ? std::string_view()
                         : std::string_view(pieces_.front()).substr(frontTaken_);
}

// `bytes` is at most the length of Front(), since a single piece is popped: 30 taken from a
// 100-byte piece leaves Front() with the last 70.
void ConnectionBacklogs::Pieces::Consume(std::size_t bytes) {
  frontTaken_ += bytes;
  size_ -= bytes;
  if (frontTaken_ == pieces_.front().size()) {
    pieces_.pop_front();
    frontTaken_ = 0;
  }
}

std::string ConnectionBacklogs::Pieces::TakeFront() {
  std::string piece = std::move(pieces_.front());
  pieces_.pop_front();
  piece.erase(0, std::exchange(frontTaken_, 0));
  size_ -= piece.size();
  return piece;
}

// Counts on frontTaken_ being 0, as TakeFront leaves it; an old offset would hide the start of
// this piece.
void ConnectionBacklogs::Pieces::PutBackFront(std::string piece) {
  if (piece.empty()) return;
  size_ += piece.size();
  pieces_.push_front(std::move(piece));
}

void ConnectionBacklogs::Pieces::Clear() {
  // Swapping with a new deque gives the memory back at once, which clear() need not do.
  std::deque<std::string>().swap(pieces_);
  frontTaken_ = 0;
  size_ = 0;
}

ConnectionBacklogs::Record* ConnectionBacklogs::Find(ConnectionId connection) {
  const auto found = records_.find(connection);
  return found == records_.end() ? nullptr : &found->second;
}

bool ConnectionBacklogs::Reply(ConnectionId connection, std::string_view bytes,
                               Clock::time_point now) {
  Record& record = records_[connection];
  if (record.closing) return false;
  // With something kept, a new reply goes behind it untried, or it would overtake the earlier
  // bytes.
  if (record.kept.Empty()) {
    const std::size_t sent = link_.Send(connection, bytes);
    if (sent == Link::kFailed) {
      Close(connection, record, CloseReason::kSendFailed);
      return false;
    }
    if (sent == bytes.size()) return true;
    bytes.remove_prefix(sent);
    // The stall is timed from the first reply kept.
    record.lastProgress = now;
  }
  Keep(connection, record, bytes);
  return !record.closing;
}

void ConnectionBacklogs::Keep(ConnectionId connection, Record& record, std::string_view bytes) {
  if (record.kept.Size() + bytes.size() > kKeptBytesPerConnection) {
    Close(connection, record, CloseReason::kKeptTooMuch);
    return;
  }
  record.kept.Append(bytes);
  bytes_ += bytes.size();
  keptBytes_ += bytes.size();
  KeepWithinAll();
}

void ConnectionBacklogs::Hold(ConnectionId connection, Record& record, std::string_view bytes) {
  // Checked before anything is added: with 2,100,000 bytes held, another 65,536 would make
  // 2,165,536, over the 2,162,688 allowed, and the connection closes.
  if (record.held.Size() + bytes.size() > kHeldBytesPerConnection) {
    Close(connection, record, CloseReason::kHeldTooMuch);
    return;
  }
  record.held.Append(bytes);
  bytes_ += bytes.size();
  // Comes ahead of KeepWithinAll, which may close this very record.
  QueueTurn(connection, record);
  KeepWithinAll();
}

void ConnectionBacklogs::QueueTurn(ConnectionId connection, Record& record) {
  // hasTurn keeps a connection from standing in turns_ twice and so getting two chunks in one
  // round.
  if (record.hasTurn || record.held.Empty() || !record.kept.Empty()) return;
  record.hasTurn = true;
  turns_.push_back(connection);
}

void ConnectionBacklogs::Received(ConnectionId connection, std::string_view bytes) {
  Record& record = records_[connection];
  if (record.closing || record.closeWhenSent) return;
  if (record.Waits()) {
    Hold(connection, record, bytes);
    return;
  }
  HandOnAChunk(connection, record, bytes);
}

// The server may reply, close or ask to close from inside Deliver: the
// record is looked up anew after it.
void ConnectionBacklogs::HandOnAChunk(ConnectionId connection, Record& record,
                                      std::string_view bytes) {
  const std::size_t chunk = record.chunks.UpToFirstEnd(bytes);
  link_.Deliver(connection, bytes.substr(0, chunk));
  bytes.remove_prefix(chunk);
  if (bytes.empty()) return;
  Record* after = Find(connection);
  if (after && !after->closing && !after->closeWhenSent) Hold(connection, *after, bytes);
}

// The piece is taken out while the server has it: a close it asks for
// meanwhile drops what is held.
void ConnectionBacklogs::HandOnAHeldChunk(ConnectionId connection, Record& record) {
  std::string piece = record.held.TakeFront();
  // The whole piece leaves the count and the rest is added back below: 300 bytes with a 100-byte
  // chunk go down by 300, then up by 200. If the connection closes in between, Forget subtracts
  // only what is still in held.
  bytes_ -= piece.size();
  const std::size_t chunk = record.chunks.UpToFirstEnd(piece);
  link_.Deliver(connection, std::string_view(piece).substr(0, chunk));
  Record* after = Find(connection);
  if (!after || after->closing || after->closeWhenSent) return;
  piece.erase(0, chunk);
  bytes_ += piece.size();
  after->held.PutBackFront(std::move(piece));
  QueueTurn(connection, *after);
}

void ConnectionBacklogs::TakeTurns() {
  // Turns queued during the round land in the emptied turns_ and wait for the next one, so this
  // loop ends.
  const std::vector<ConnectionId> round = std::exchange(turns_, {});
  for (const ConnectionId connection : round) {
    Record* record = Find(connection);
    if (!record) continue;
    record->hasTurn = false;
    // Things may have changed since the turn was queued. A turn lost to kept replies is queued
    // again by DrainOne once they have gone.
    if (record->closing || record->closeWhenSent || record->held.Empty() || !record->kept.Empty())
      continue;
    HandOnAHeldChunk(connection, *record);
  }
}

void ConnectionBacklogs::CloseWhenSent(ConnectionId connection) {
  Record& record = records_[connection];
  if (record.closing) return;
  if (record.kept.Empty() || stopping_) {
    Close(connection, record, CloseReason::kAsked);
    return;
  }
  record.closeWhenSent = true;
  // Requests not yet handed on are dropped; the kept replies stay for Drain, which closes the
  // connection after the last of them.
  bytes_ -= record.held.Size();
  record.held.Clear();
}

void ConnectionBacklogs::StopWaiting() {
  stopping_ = true;
  // Collected first, since a Closed called from within the link's Close would erase from records_
  // during the iteration.
  std::vector<ConnectionId> waiting;
  for (const auto& [connection, record] : records_)
    if (record.closeWhenSent && !record.closing) waiting.push_back(connection);
  for (const ConnectionId connection : waiting)
    if (Record* record = Find(connection)) Close(connection, *record, CloseReason::kAsked);
}

void ConnectionBacklogs::Closed(ConnectionId connection) {
  if (Record* record = Find(connection)) {
    Forget(*record);
    records_.erase(connection);
  }
}

void ConnectionBacklogs::Forget(Record& record) {
  bytes_ -= record.kept.Size() + record.held.Size();
  keptBytes_ -= record.kept.Size();
  record.kept.Clear();
  record.held.Clear();
}

void ConnectionBacklogs::Close(ConnectionId connection, Record& record, CloseReason reason) {
  record.closing = true;
  // Done before the link is called, so that a Closed from there finds nothing left to subtract
  // from the totals.
  Forget(record);
  link_.Close(connection, reason);
}

bool ConnectionBacklogs::SendKept(ConnectionId connection, Record& record, Clock::time_point now) {
  while (!record.kept.Empty()) {
    const std::string_view front = record.kept.Front();
    const std::size_t sent = link_.Send(connection, front);
    if (sent == Link::kFailed) {
      Close(connection, record, CloseReason::kSendFailed);
      return false;
    }
    if (sent == 0) break;
    record.kept.Consume(sent);
    bytes_ -= sent;
    keptBytes_ -= sent;
    record.lastProgress = now;
    // A short send means the socket is full for now. With pieces of 500 and 300 bytes and room for
    // 600, the first goes whole, 100 of the second follow, and 200 stay.
    if (sent < front.size()) break;
  }
  return true;
}

void ConnectionBacklogs::DrainOne(ConnectionId connection, Clock::time_point now) {
  Record* record = Find(connection);
  if (!record || record->closing) return;
  if (!SendKept(connection, *record, now)) return;
  if (!record->kept.Empty()) {
    // Judged after the attempt to send, so a socket that has just taken something is spared: with
    // the last progress at 5.0 s, a Drain at 7.0 s that sends nothing closes the connection.
    if (now - record->lastProgress >= kStallLimit)
      Close(connection, *record, CloseReason::kStalled);
  } else if (record->closeWhenSent) {
    Close(connection, *record, CloseReason::kAsked);
  } else {
    QueueTurn(connection, *record);
  }
}

void ConnectionBacklogs::Drain(Clock::time_point now) {
  std::vector<ConnectionId> waiting;
  for (const auto& [connection, record] : records_)
    if (!record.closing && !record.kept.Empty()) waiting.push_back(connection);
  for (const ConnectionId connection : waiting) DrainOne(connection, now);
}

// The first to go is the connection that took nothing of its kept replies
// for longest; one that only holds requests, having its turns, goes last.
void ConnectionBacklogs::KeepWithinAll() {
  // Each pass closes one connection, whose bytes leave the total at once; closing records are
  // skipped, so the loop ends.
  while (bytes_ > kBacklogBytesInAll) {
    Record* first = nullptr;
    ConnectionId firstConnection = 0;
    const auto goesBefore = [](const Record& record, const Record& other) {
      const bool keeps = !record.kept.Empty();
      const bool otherKeeps = !other.kept.Empty();
      if (keeps != otherKeeps) return keeps;
      // Of two connections that only hold requests, the one holding more goes first.
      return keeps ? record.lastProgress < other.lastProgress
                   : record.held.Size() > other.held.Size();
    };
    for (auto& [connection, record] : records_) {
      if (record.closing || !record.Waits()) continue;
      if (!first || goesBefore(record, *first)) {
        first = &record;
        firstConnection = connection;
      }
    }
    if (!first) return;
    Close(firstConnection, *first, CloseReason::kAllTooMuch);
  }
}
