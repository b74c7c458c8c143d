#include "foundation/small_block_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/platform.h"

SmallBlockPool::SmallBlockPool(std::size_t rangeBytes) {
  const std::size_t runs = rangeBytes / kCommitStep * (kCommitStep / kRunBytes);
  if (runs == 0) return;
  // Reserved with a run to spare, so that the first run can start on a run's
  // boundary; committing goes in steps of kCommitStep from there.
  const std::size_t reserved = runs * kRunBytes + kRunBytes;
  void* range = ReserveAddressSpace(reserved);
  if (range == nullptr) return;
  reservation_ = range;
  reservedBytes_ = reserved;
  const auto start = reinterpret_cast<std::uintptr_t>(range);
  base_ = static_cast<char*>(range) + ((kRunBytes - start % kRunBytes) % kRunBytes);
  rangeBytes_ = runs * kRunBytes;
  runSize_.reset(new std::uint8_t[runs]);
}

SmallBlockPool::~SmallBlockPool() {
  if (reservation_ != nullptr) ReleaseAddressSpace(reservation_, reservedBytes_);
}

void* SmallBlockPool::Allocate(std::size_t size) {
  if (size > kLargestPooledBlock) return std::malloc(size);
  const std::size_t index = SizeIndex(size);
  if (FreeBlock* block = free_[index]) {
    free_[index] = block->next;
    return block;
  }
  return Carve(index, size);
}

void* SmallBlockPool::AllocateZeroed(std::size_t count, std::size_t size) {
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  const std::size_t bytes = count * size;
  if (bytes > kLargestPooledBlock) return std::calloc(count, size);
  void* block = Allocate(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

// A block of the pool keeps its place while the size fits it. Like glibc's
// realloc, a size of 0 frees the block and returns null.
void* SmallBlockPool::Reallocate(void* block, std::size_t size) {
  if (block == nullptr) return Allocate(size);
  if (!Owns(block)) return std::realloc(block, size);
  if (size == 0) {
    Free(block);
    return nullptr;
  }
  const std::size_t held = BlockBytesOf(block);
  if (size <= held) return block;
  void* moved = Allocate(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, held);
  Free(block);
  return moved;
}

void SmallBlockPool::Free(void* block) {
  if (!Owns(block)) {
    std::free(block);
    return;
  }
  FreeBlock*& first = free_[runSize_[RunOf(block)]];
  first = new (block) FreeBlock{first};
}

std::size_t SmallBlockPool::RunOf(const void* block) const {
  return (reinterpret_cast<std::uintptr_t>(block) - reinterpret_cast<std::uintptr_t>(base_)) /
         kRunBytes;
}

std::size_t SmallBlockPool::BlockBytesOf(const void* block) const {
  return BlockBytes(runSize_[RunOf(block)]);
}

void* SmallBlockPool::Carve(std::size_t index, std::size_t size) {
  Carving& carving = carving_[index];
  const std::size_t bytes = BlockBytes(index);
  if (static_cast<std::size_t>(carving.end - carving.next) < bytes && !TakeRun(index))
    return std::malloc(size == 0 ? 1 : size);
  void* block = carving.next;
  carving.next += bytes;
  return block;
}

bool SmallBlockPool::TakeRun(std::size_t index) {
  const std::size_t start = runsTaken_ * kRunBytes;
  if (start + kRunBytes > rangeBytes_) return false;
  if (start + kRunBytes > committedBytes_) {
    if (!CommitAddressSpace(base_ + committedBytes_, kCommitStep)) return false;
    committedBytes_ += kCommitStep;
  }
  runSize_[runsTaken_++] = static_cast<std::uint8_t>(index);
  Carving& carving = carving_[index];
  carving.next = base_ + start;
  carving.end = carving.next + kRunBytes / BlockBytes(index) * BlockBytes(index);
  return true;
}
