// The program's binding to the stack library: the process-wide type table and
// access to the presence flags of the stack's data-value record.
#pragma once

#include <open62541/types.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

// The stack's exported UA_TYPES, looked up once before main; may be null.
extern const UA_DataType* TypeTable;

// Sets TypeTable from the loaded stack library. Runs during start-up.
void ResolveTypeTable();

// The descriptor at one of the library's index constants (UA_TYPES_STRING and
// the like). Raises TypeTableMissing when the lookup found no table, where
// indexing would otherwise follow a null pointer.
const UA_DataType* Descriptor(std::size_t typeIndex);

class TypeTableMissing : public std::runtime_error {
 public:
  TypeTableMissing();
};

// Names a bit-field of a flag word: bits 0-4 width, bits 8-12 shift; every
// other bit is ignored.
using FlagSelector = std::uint32_t;
constexpr FlagSelector kHasValueFlag = 1;

std::uint32_t GetFlagBits(const UA_DataValue* record, FlagSelector selector);
void SetFlagBits(UA_DataValue* record, FlagSelector selector, std::uint32_t value);

// The pure bit arithmetic behind the two accessors.
std::uint32_t ExtractBits(std::uint32_t word, FlagSelector selector);
std::uint32_t InsertBits(std::uint32_t word, FlagSelector selector, std::uint32_t value);
