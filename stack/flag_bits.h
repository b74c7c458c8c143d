// Access to the presence flags of the stack's data-value record, by a
// selector that names a bit-field of its flag word.
#pragma once

#include <open62541/types.h>

#include <cstdint>

// Names a bit-field of a flag word: bits 0-4 width, bits 8-12 shift; every
// other bit is ignored.
using FlagSelector = std::uint32_t;
constexpr FlagSelector kHasValueFlag = 1;

std::uint32_t GetFlagBits(const UA_DataValue* record, FlagSelector selector);
void SetFlagBits(UA_DataValue* record, FlagSelector selector, std::uint32_t value);

// Exposed for tests: the bit arithmetic behind the two accessors, on a word.
std::uint32_t ExtractBits(std::uint32_t word, FlagSelector selector);
std::uint32_t InsertBits(std::uint32_t word, FlagSelector selector, std::uint32_t value);
