#include "foundation/recycled_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A block given back is the next one handed out, and blocks of a type
// smaller than the link that keeps them free are still whole blocks: each
// holds its object without touching another's (the sanitizer build reports
// a block too small).
TEST(RecycledAllocator, HandsOutTheBlocksGivenBackAndKeepsThemApart) {
  RecycledAllocator<char> allocator;
  std::vector<char*> blocks;
  for (int i = 0; i < 4; ++i) blocks.push_back(allocator.allocate(1));
  for (char* block : blocks) allocator.deallocate(block, 1);
  std::vector<char*> again;
  for (int i = 0; i < 4; ++i) {
    again.push_back(allocator.allocate(1));
    *again.back() = static_cast<char>('a' + i);
  }
  EXPECT_EQ(again.front(), blocks.back());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(*again[static_cast<std::size_t>(i)], 'a' + i);
  for (char* block : again) allocator.deallocate(block, 1);

  // Arrays come from the heap and go back to it, whole.
  char* array = allocator.allocate(64);
  std::memset(array, 'x', 64);
  allocator.deallocate(array, 64);
  char* single = allocator.allocate(1);
  EXPECT_EQ(single, again.back());
  allocator.deallocate(single, 1);
}

// Shared objects made through it take the memory of those gone before.
TEST(RecycledAllocator, SharedObjectsReuseTheMemoryOfThoseGone) {
  const RecycledAllocator<int> allocator;
  auto first = std::allocate_shared<int>(allocator, 1);
  const int* where = first.get();
  first.reset();
  auto second = std::allocate_shared<int>(allocator, 2);
  EXPECT_EQ(second.get(), where);
  EXPECT_EQ(*second, 2);
}

}  // namespace
