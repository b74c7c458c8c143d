#include "stack/pooled_blocks.h"

#include <open62541/types.h>

#include "foundation/small_block_pool.h"

// The switch is thread-local in the library; on Windows such a variable of
// a DLL cannot be reached from the program, so the C library's heap stays.
#if defined(UA_ENABLE_MALLOC_SINGLETON) && !defined(_WIN32)

namespace {

// What the pool may hold; beyond it the C library serves. A walk of a
// million nodes uses 9 MiB of it. The bound is low on purpose: what the
// pool holds serves only small blocks, and what the C library holds only
// the rest, so their peaks add up where one heap's would not.
constexpr std::size_t kPoolRange = std::size_t{16} << 20;

SmallBlockPool* stackPool = nullptr;

void* Allocate(std::size_t size) { return stackPool->Allocate(size); }
void* AllocateZeroed(std::size_t count, std::size_t size) {
  return stackPool->AllocateZeroed(count, size);
}
void* Reallocate(void* block, std::size_t size) { return stackPool->Reallocate(block, size); }
void Free(void* block) { stackPool->Free(block); }

}  // namespace

// The pool is never destroyed: blocks of the stack may be given back until
// the process ends.
bool PoolStackBlocks() {
  if (stackPool == nullptr) stackPool = new SmallBlockPool(kPoolRange);
  UA_mallocSingleton = Allocate;
  UA_callocSingleton = AllocateZeroed;
  UA_reallocSingleton = Reallocate;
  UA_freeSingleton = Free;
  return true;
}

bool IsPooledStackBlock(const void* block) {
  return stackPool != nullptr && stackPool->Owns(block);
}

#else

bool PoolStackBlocks() { return false; }

bool IsPooledStackBlock(const void*) { return false; }

#endif
