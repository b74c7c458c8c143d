// Ownership of stack records and stack objects. Each record is initialised
// and released under the descriptor of its own type from TypeTable, on every
// way out of its scope; a request that borrows owns nothing and is released
// by no one.
#pragma once

#include <open62541/client.h>
#include <open62541/server.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "stack/browse_records.h"
#include "stack/type_table.h"

// How the stack's arrays are released: the browse results, by the thousand,
// member by member; the others as the stack does.
template <typename Element>
void DeleteStackArray(Element* data, std::size_t size, const UA_DataType* type) {
  UA_Array_delete(data, size, type);
}
inline void DeleteStackArray(UA_BrowseResult* data, std::size_t size, const UA_DataType*) {
  DeleteBrowseResultArray(data, size);
}

template <typename Record>
class ScopedRecord {
 public:
  // A fresh record, set empty with UA_init.
  explicit ScopedRecord(std::size_t typeIndex) : type_(Descriptor(typeIndex)) {
    UA_init(&record_, type_);
  }
  // Takes over the contents of a record the stack owns and leaves it empty,
  // so that the stack's own release of it frees nothing twice.
  static ScopedRecord TakeOver(Record& stackOwned, std::size_t typeIndex) {
    ScopedRecord taken(typeIndex);
    taken.record_ = stackOwned;
    UA_init(&stackOwned, taken.type_);
    return taken;
  }
  ~ScopedRecord() {
    if (type_) UA_clear(&record_, type_);
  }
  ScopedRecord(ScopedRecord&& other) noexcept : record_(other.record_), type_(other.type_) {
    other.type_ = nullptr;
  }
  ScopedRecord& operator=(ScopedRecord&& other) noexcept {
    if (this != &other) {
      if (type_) UA_clear(&record_, type_);
      record_ = other.record_;
      type_ = other.type_;
      other.type_ = nullptr;
    }
    return *this;
  }
  ScopedRecord(const ScopedRecord&) = delete;
  ScopedRecord& operator=(const ScopedRecord&) = delete;

  Record& operator*() { return record_; }
  Record* operator->() { return &record_; }
  Record* get() { return &record_; }
  const Record& operator*() const { return record_; }
  const Record* operator->() const { return &record_; }
  const Record* get() const { return &record_; }

 private:
  Record record_;
  // Null once moved from: nothing left to release.
  const UA_DataType* type_;
};

// An array the stack allocated, released with UA_Array_delete.
template <typename Element>
class ScopedArray {
 public:
  ScopedArray() = default;
  // Takes over the array a record the stack owns points at and leaves the
  // record's fields empty, so that the stack's own release of the record
  // frees nothing twice.
  static ScopedArray TakeOver(Element*& data, std::size_t& size, std::size_t typeIndex) {
    ScopedArray taken;
    taken.data_ = std::exchange(data, nullptr);
    taken.size_ = std::exchange(size, 0);
    taken.type_ = Descriptor(typeIndex);
    return taken;
  }
  ~ScopedArray() { Release(); }
  ScopedArray(ScopedArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        type_(other.type_) {}
  ScopedArray& operator=(ScopedArray&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      type_ = other.type_;
    }
    return *this;
  }
  ScopedArray(const ScopedArray&) = delete;
  ScopedArray& operator=(const ScopedArray&) = delete;

  std::size_t size() const { return size_; }
  Element& operator[](std::size_t index) { return data_[index]; }
  const Element& operator[](std::size_t index) const { return data_[index]; }

 private:
  void Release() {
    if (data_) DeleteStackArray(data_, size_, type_);
  }

  // Null when nothing is held, also once moved from.
  Element* data_ = nullptr;
  std::size_t size_ = 0;
  const UA_DataType* type_ = nullptr;
};

// A request whose one array points at elements it keeps: shallow copies of
// records the caller owns, so the request owns nothing and is never cleared.
// That holds only while the caller's records outlive the send. They do:
// open62541 encodes a request before its asynchronous send returns and keeps
// none of it but the header's handle and timeout hint.
template <typename Request, typename Element>
class BorrowingRequest {
 public:
  BorrowingRequest(std::size_t typeIndex, std::vector<Element> elements, Element* Request::*array,
                   std::size_t Request::*size)
      : elements_(std::move(elements)) {
    UA_init(&request_, Descriptor(typeIndex));
    request_.*array = elements_.data();
    request_.*size = elements_.size();
  }
  // The request points into its own elements, so it stays where it is.
  BorrowingRequest(const BorrowingRequest&) = delete;
  BorrowingRequest& operator=(const BorrowingRequest&) = delete;

  Request* operator->() { return &request_; }
  Request* get() { return &request_; }

 private:
  std::vector<Element> elements_;
  Request request_;
};

struct ServerDeleter {
  void operator()(UA_Server* server) const { UA_Server_delete(server); }
};
using ServerObject = std::unique_ptr<UA_Server, ServerDeleter>;

struct ClientDeleter {
  void operator()(UA_Client* client) const { UA_Client_delete(client); }
};
using ClientObject = std::unique_ptr<UA_Client, ClientDeleter>;
