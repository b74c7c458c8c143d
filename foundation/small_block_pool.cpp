#include "foundation/small_block_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/platform.h"

SmallBlockPool::SmallBlockPool(std::size_t rangeBytes) {
  std::fill(std::begin(current_), std::end(current_), kNoRun);
  std::fill(std::begin(withRoom_), std::end(withRoom_), kNoRun);
  const std::size_t runs = rangeBytes / kCommitStep * (kCommitStep / kRunBytes);
  if (runs == 0 || runs >= kNoRun) return;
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
  runs_.reset(new Run[runs]);
}

SmallBlockPool::~SmallBlockPool() {
  if (reservation_ != nullptr) ReleaseAddressSpace(reservation_, reservedBytes_);
}

void* SmallBlockPool::Allocate(std::size_t size) {
  if (size > kLargestPooledBlock) return std::malloc(size);
  const std::size_t index = SizeIndex(size);
  if (current_[index] != kNoRun) {
    if (void* block = TakeFrom(runs_[current_[index]], BlockBytes(index))) return block;
  }
  return TakeFromAnotherRun(index, size);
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
  const std::size_t held = BlockBytes(runs_[RunOf(block)].size);
  if (size <= held) return block;
  void* moved = Allocate(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, held);
  Free(block);
  return moved;
}

// A run other than its size's current one is listed once a block comes
// back to it, and is empty again once all have.
void SmallBlockPool::Free(void* block) {
  if (!Owns(block)) {
    std::free(block);
    return;
  }
  const std::uint32_t index = RunOf(block);
  Run& run = runs_[index];
  run.givenBack = new (block) FreeBlock{run.givenBack};
  --run.inUse;
  if (current_[run.size] == index) return;
  if (run.inUse == 0)
    Empty(index);
  else if (!run.listed)
    List(index);
}

std::uint32_t SmallBlockPool::RunOf(const void* block) const {
  return static_cast<std::uint32_t>(
      (reinterpret_cast<std::uintptr_t>(block) - reinterpret_cast<std::uintptr_t>(base_)) /
      kRunBytes);
}

void* SmallBlockPool::TakeFrom(Run& run, std::size_t bytes) {
  if (FreeBlock* block = run.givenBack) {
    run.givenBack = block->next;
    ++run.inUse;
    return block;
  }
  if (static_cast<std::size_t>(run.end - run.next) < bytes) return nullptr;
  void* block = run.next;
  run.next += bytes;
  ++run.inUse;
  return block;
}

// The current run has nothing left: the size goes on with a run of its own
// that had blocks given back, or else an empty one.
void* SmallBlockPool::TakeFromAnotherRun(std::size_t index, std::size_t size) {
  std::uint32_t next = withRoom_[index];
  if (next != kNoRun)
    Unlist(next);
  else
    next = EmptyRun(index);
  if (next == kNoRun) return std::malloc(size == 0 ? 1 : size);
  // The run left behind has all its blocks in use; it is listed, or empty,
  // as they come back.
  current_[index] = next;
  return TakeFrom(runs_[next], BlockBytes(index));
}

std::uint32_t SmallBlockPool::EmptyRun(std::size_t index) {
  std::uint32_t next = emptyRuns_;
  if (next != kNoRun) {
    emptyRuns_ = runs_[next].after;
  } else {
    const std::size_t start = runsTaken_ * kRunBytes;
    if (start + kRunBytes > rangeBytes_) return kNoRun;
    if (start + kRunBytes > committedBytes_) {
      if (!CommitAddressSpace(base_ + committedBytes_, kCommitStep)) return kNoRun;
      committedBytes_ += kCommitStep;
    }
    next = runsTaken_++;
  }
  Run& run = runs_[next];
  char* start = base_ + std::size_t{next} * kRunBytes;
  run = Run{};
  run.size = static_cast<std::uint8_t>(index);
  run.next = start;
  run.end = start + kRunBytes / BlockBytes(index) * BlockBytes(index);
  return next;
}

void SmallBlockPool::List(std::uint32_t index) {
  Run& run = runs_[index];
  run.before = kNoRun;
  run.after = withRoom_[run.size];
  if (run.after != kNoRun) runs_[run.after].before = index;
  withRoom_[run.size] = index;
  run.listed = true;
}

void SmallBlockPool::Unlist(std::uint32_t index) {
  Run& run = runs_[index];
  if (run.before != kNoRun)
    runs_[run.before].after = run.after;
  else
    withRoom_[run.size] = run.after;
  if (run.after != kNoRun) runs_[run.after].before = run.before;
  run.listed = false;
}

void SmallBlockPool::Empty(std::uint32_t index) {
  if (runs_[index].listed) Unlist(index);
  runs_[index] = Run{};
  runs_[index].after = emptyRuns_;
  emptyRuns_ = index;
}
