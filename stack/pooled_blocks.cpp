#include "stack/pooled_blocks.h"

#include <open62541/types.h>

#include "foundation/small_block_pool.h"

// The switch is thread-local in the library; on Windows such a variable of
// a DLL cannot be reached from the program, so the C library's heap stays.
#if defined(UA_ENABLE_MALLOC_SINGLETON) && !defined(_WIN32)

namespace {

// Far more than a walk's answers ever hold at once; only what is used is
// committed.
constexpr std::size_t kPoolRange = std::size_t{1} << 30;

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
