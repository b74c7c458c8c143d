// Heap blocks of one thread that are made and dropped by the hundred
// thousand, as the stack's decoder makes the names and ids of a walk's
// answers: a block of up to kLargestPooledBlock bytes is one of a run of
// blocks of its size (in steps of 16 bytes), so that taking or giving one
// back costs a few instructions where the C library's heap costs a hundred.
//
// The pool reserves one range of address space up front and commits it a
// megabyte at a time as it is first used. The range is cut into runs of
// 64 KiB. A size takes its blocks from one run at a time: the blocks given
// back to that run, then those never used; when it has none left, from
// another run of its size that had a block given back, or from an empty
// run. A run all of whose blocks are given back is empty again, for any
// size, so the pool holds about what is in use at once, not each size's
// peak. Larger blocks, and every block once the range is used up or could
// not be reserved, come from the C library. Free and Reallocate tell the
// pool's blocks by their address, so they take the C library's blocks as
// well, as free and realloc do.
//
// Life cycle: made (the range reserved, nothing committed); blocks taken
// and given back, on one thread; destroyed once none of its blocks is
// used any more (the range is released).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class SmallBlockPool {
 public:
  static constexpr std::size_t kLargestPooledBlock = 512;

  explicit SmallBlockPool(std::size_t rangeBytes);
  ~SmallBlockPool();
  SmallBlockPool(const SmallBlockPool&) = delete;
  SmallBlockPool& operator=(const SmallBlockPool&) = delete;

  // As malloc, calloc, realloc and free do; a block of 16 bytes for 0.
  void* Allocate(std::size_t size);
  void* AllocateZeroed(std::size_t count, std::size_t size);
  void* Reallocate(void* block, std::size_t size);
  void Free(void* block);

  bool Owns(const void* block) const {
    return reinterpret_cast<std::uintptr_t>(block) - reinterpret_cast<std::uintptr_t>(base_) <
           rangeBytes_;
  }
  std::size_t CommittedBytes() const { return committedBytes_; }

 private:
  static constexpr std::size_t kStep = 16;
  static constexpr std::size_t kSizes = kLargestPooledBlock / kStep;
  static constexpr std::size_t kRunBytes = 64 * 1024;
  static constexpr std::size_t kCommitStep = 1024 * 1024;
  static constexpr std::uint32_t kNoRun = ~std::uint32_t{0};

  struct FreeBlock {
    FreeBlock* next;
  };
  struct Run {
    FreeBlock* givenBack = nullptr;
    char* next = nullptr;  // its blocks never used run from here to `end`
    char* end = nullptr;
    std::uint32_t inUse = 0;
    // On its size's list of runs with blocks given back (`withRoom_`), or on
    // the list of empty runs: the neighbours there.
    std::uint32_t before = kNoRun;
    std::uint32_t after = kNoRun;
    std::uint8_t size = 0;
    bool listed = false;
  };

  static std::size_t SizeIndex(std::size_t size) { return size == 0 ? 0 : (size - 1) / kStep; }
  static std::size_t BlockBytes(std::size_t index) { return (index + 1) * kStep; }
  std::uint32_t RunOf(const void* block) const;
  static void* TakeFrom(Run& run, std::size_t bytes);
  void* TakeFromAnotherRun(std::size_t index, std::size_t size);
  std::uint32_t EmptyRun(std::size_t index);
  void List(std::uint32_t run);
  void Unlist(std::uint32_t run);
  void Empty(std::uint32_t run);

  void* reservation_ = nullptr;
  std::size_t reservedBytes_ = 0;
  char* base_ = nullptr;
  std::size_t rangeBytes_ = 0;
  std::size_t committedBytes_ = 0;
  std::uint32_t runsTaken_ = 0;
  std::unique_ptr<Run[]> runs_;
  std::uint32_t current_[kSizes];
  std::uint32_t withRoom_[kSizes];
  std::uint32_t emptyRuns_ = kNoRun;
};
