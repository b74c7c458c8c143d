// The stack's heap blocks from a pool of ours: its decoder makes a block
// for every name and id of an answer, and gives them back as the answer is
// released. Only a library built to let its allocator be switched at run
// time (UA_ENABLE_MALLOC_SINGLETON) can; elsewhere the C library's heap
// stays, which is what PoolStackBlocks's false says.
#pragma once

// From now on, the stack's blocks for the calling thread come from a pool
// kept to the process's end. Blocks the stack made before are given back to
// the C library as before.
bool PoolStackBlocks();

// Whether `block`, made by the stack, came from that pool.
bool IsPooledStackBlock(const void* block);
