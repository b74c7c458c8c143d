// The release of the stack's browse records, which the walk holds by the
// hundred thousand: member by member, each string's bytes freed with the
// stack's allocator and each node id that holds memory cleared by the
// stack, rather than through the type description of every record (which
// costs as much again as the frees).
#pragma once

#include <open62541/types.h>

#include <cstddef>

// Releases what `reference` holds and leaves it empty.
void ClearReference(UA_ReferenceDescription& reference);

// Releases the `size` references of an array the stack allocated, and the
// array.
void DeleteReferenceArray(UA_ReferenceDescription* references, std::size_t size);

// Releases the `size` results of an array the stack allocated, the
// references they still hold, and the array.
void DeleteBrowseResultArray(UA_BrowseResult* results, std::size_t size);
