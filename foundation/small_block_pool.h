// Heap blocks of one thread that are made and dropped by the hundred
// thousand, as the stack's decoder makes the names and ids of a walk's
// answers: a block of up to kLargestPooledBlock bytes comes from a free
// list of its size (in steps of 16 bytes), so that taking or giving one
// back costs a few instructions where the C library's heap costs a hundred.
//
// The pool reserves one range of address space up front and commits it a
// megabyte at a time as it is first used. The range is cut into runs of
// 64 KiB, each holding blocks of one size; a block given back is kept for
// the next of its size, so the pool holds what was once in use of each
// size at most. Larger blocks, and every block once the range is used up
// or could not be reserved, come from the C library. Free and Reallocate
// tell the pool's blocks by their address, so they take the C library's
// blocks as well, as free and realloc do.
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

  struct FreeBlock {
    FreeBlock* next;
  };
  // The blocks of a size are carved from its newest run until it is used up.
  struct Carving {
    char* next = nullptr;
    char* end = nullptr;
  };

  static std::size_t SizeIndex(std::size_t size) { return size == 0 ? 0 : (size - 1) / kStep; }
  static std::size_t BlockBytes(std::size_t index) { return (index + 1) * kStep; }
  std::size_t RunOf(const void* block) const;
  std::size_t BlockBytesOf(const void* block) const;
  void* Carve(std::size_t index, std::size_t size);
  bool TakeRun(std::size_t index);

  void* reservation_ = nullptr;
  std::size_t reservedBytes_ = 0;
  char* base_ = nullptr;
  std::size_t rangeBytes_ = 0;
  std::size_t runsTaken_ = 0;
  std::size_t committedBytes_ = 0;
  std::unique_ptr<std::uint8_t[]> runSize_;
  FreeBlock* free_[kSizes] = {};
  Carving carving_[kSizes];
};
