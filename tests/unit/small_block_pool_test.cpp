#include "foundation/small_block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kLargest = SmallBlockPool::kLargestPooledBlock;

bool Aligned(const void* block) { return reinterpret_cast<std::uintptr_t>(block) % 16 == 0; }

// Every size up to the largest gets a block of the pool, aligned as malloc's
// are, that holds its bytes without touching another block; larger ones come
// from the C library.
TEST(SmallBlockPool, GivesEverySizeABlockOfItsOwn) {
  SmallBlockPool pool(64 * kMiB);
  std::vector<unsigned char*> blocks;
  for (std::size_t size = 0; size <= kLargest + 1; ++size) {
    auto* block = static_cast<unsigned char*>(pool.Allocate(size));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(Aligned(block)) << size;
    EXPECT_EQ(pool.Owns(block), size <= kLargest) << size;
    std::memset(block, static_cast<int>(size % 251), size);
    blocks.push_back(block);
  }
  for (std::size_t size = 0; size < blocks.size(); ++size)
    for (std::size_t i = 0; i < size; ++i)
      ASSERT_EQ(blocks[size][i], size % 251) << "size " << size << ", byte " << i;
  for (unsigned char* block : blocks) pool.Free(block);
  pool.Free(nullptr);
}

// A block given back is the next one of its size, never one of another size;
// so blocks made and dropped by the thousand commit nothing more.
TEST(SmallBlockPool, ReusesTheBlocksGivenBackForTheirSize) {
  SmallBlockPool pool(64 * kMiB);
  void* small = pool.Allocate(24);
  pool.Free(small);
  void* other = pool.Allocate(40);
  EXPECT_NE(other, small);
  EXPECT_EQ(pool.Allocate(17), small);  // 17 and 24 bytes are one size
  pool.Free(other);

  std::vector<void*> blocks(20000);
  for (void*& block : blocks) block = pool.Allocate(48);
  const std::size_t committed = pool.CommittedBytes();
  EXPECT_GE(committed, 20000 * 48);
  for (std::size_t round = 0; round < 5; ++round) {
    for (void* block : blocks) pool.Free(block);
    for (void*& block : blocks) block = pool.Allocate(33 + round % 16);
  }
  EXPECT_EQ(pool.CommittedBytes(), committed);
  EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
  for (void* block : blocks) pool.Free(block);
  pool.Free(small);
}

// Blocks given back to a run that is not the one their size takes from are
// taken again before any new run; a run given back whole serves any size.
// So a server whose answers move from one size of name to the next leaves
// the pool holding what is in use at once, not each size's peak.
TEST(SmallBlockPool, HoldsWhatIsInUseNotEachSizesPeak) {
  SmallBlockPool pool(64 * kMiB);
  std::vector<void*> blocks(8 * 1024);  // 8 runs, each used up
  for (void*& block : blocks) block = pool.Allocate(64);
  const std::size_t committed = pool.CommittedBytes();
  for (int round = 0; round < 2; ++round) {  // the second after each run was the current one
    std::set<void*> givenBack;
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
      pool.Free(blocks[i]);
      givenBack.insert(blocks[i]);
    }
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
      blocks[i] = pool.Allocate(60);
      ASSERT_EQ(givenBack.count(blocks[i]), 1u) << "round " << round << ", block " << i;
    }
  }

  for (std::size_t size = 16; size <= kLargest; size += 16) {
    for (void* block : blocks) pool.Free(block);
    blocks.assign(8 * 1024 * 64 / size, nullptr);
    for (void*& block : blocks) {
      block = pool.Allocate(size);
      ASSERT_TRUE(pool.Owns(block)) << size;
    }
  }
  EXPECT_LE(pool.CommittedBytes(), committed + 2 * kMiB);
  for (void* block : blocks) pool.Free(block);
}

// realloc's rules, for the pool's blocks and for the C library's.
TEST(SmallBlockPool, ReallocatesAsReallocDoes) {
  SmallBlockPool pool(64 * kMiB);
  auto* block = static_cast<char*>(pool.Reallocate(nullptr, 10));
  ASSERT_TRUE(pool.Owns(block));
  std::memcpy(block, "0123456789", 10);
  EXPECT_EQ(pool.Reallocate(block, 16), block);  // still fits its block
  EXPECT_EQ(pool.Reallocate(block, 3), block);

  auto* grown = static_cast<char*>(pool.Reallocate(block, 200));
  ASSERT_NE(grown, block);
  EXPECT_EQ(std::memcmp(grown, "0123456789", 10), 0);
  EXPECT_EQ(pool.Allocate(16), block);  // the old block was given back

  auto* large = static_cast<char*>(pool.Reallocate(grown, kLargest + 100));
  ASSERT_FALSE(pool.Owns(large));
  EXPECT_EQ(std::memcmp(large, "0123456789", 10), 0);
  auto* back = static_cast<char*>(pool.Reallocate(large, 20));  // the C library's realloc
  EXPECT_EQ(std::memcmp(back, "0123456789", 10), 0);
  pool.Free(back);

  void* dropped = pool.Allocate(30);
  EXPECT_EQ(pool.Reallocate(dropped, 0), nullptr);
  EXPECT_EQ(pool.Allocate(30), dropped);
  pool.Free(dropped);
  pool.Free(block);
}

TEST(SmallBlockPool, ZeroesWhatItAllocatesZeroed) {
  SmallBlockPool pool(64 * kMiB);
  auto* dirty = static_cast<unsigned char*>(pool.Allocate(64));
  std::memset(dirty, 0xAB, 64);
  pool.Free(dirty);
  auto* zeroed = static_cast<unsigned char*>(pool.AllocateZeroed(8, 8));
  ASSERT_EQ(zeroed, dirty);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(zeroed[i], 0) << i;
  pool.Free(zeroed);

  auto* large = static_cast<unsigned char*>(pool.AllocateZeroed(kLargest, 2));
  EXPECT_FALSE(pool.Owns(large));
  EXPECT_EQ(large[2 * kLargest - 1], 0);
  pool.Free(large);
  EXPECT_EQ(pool.AllocateZeroed(std::numeric_limits<std::size_t>::max() / 2, 3), nullptr);
}

// Once its range is used up, or where none could be had, the C library
// serves, and the pool still takes those blocks back.
TEST(SmallBlockPool, FallsBackToTheCLibraryBeyondItsRange) {
  SmallBlockPool pool(kMiB);
  std::vector<void*> blocks;
  while (blocks.size() < 100000 && (blocks.empty() || pool.Owns(blocks.back())))
    blocks.push_back(pool.Allocate(512));
  EXPECT_FALSE(pool.Owns(blocks.back()));
  EXPECT_EQ(pool.CommittedBytes(), kMiB);
  EXPECT_GE(blocks.size(), kMiB / 512);
  void* otherSize = pool.Allocate(16);
  EXPECT_FALSE(pool.Owns(otherSize));
  pool.Free(otherSize);
  for (void* block : blocks) pool.Free(block);

  SmallBlockPool none(0);
  void* block = none.Allocate(8);
  ASSERT_NE(block, nullptr);
  EXPECT_FALSE(none.Owns(block));
  EXPECT_EQ(none.CommittedBytes(), 0u);
  none.Free(block);

  void* foreign = std::malloc(8);
  pool.Free(foreign);
}

}  // namespace
