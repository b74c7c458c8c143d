// The one way a value is taken out of the stack's variants and read
// results: of one stack type, as a scalar or as the first element of a
// non-empty array.
#pragma once

#include <open62541/types.h>

#include <cstddef>

#include "stack/flag_bits.h"

// The variant's scalar of the stack type `typeIndex`, or the first element
// when it holds a non-empty array of that type; null otherwise.
const void* ValueOfType(const UA_Variant& value, std::size_t typeIndex);

template <typename Value>
const Value* ValueOf(const UA_Variant& value, std::size_t typeIndex) {
  return static_cast<const Value*>(ValueOfType(value, typeIndex));
}

// Whether a read result's own status decides too, or its value alone.
enum class ResultStatus { kAny, kGoodOnly };

// The same of a read result that holds a value (its flag says so) and, with
// kGoodOnly, whose status is Good; null otherwise.
template <typename Value>
const Value* ValueOf(const UA_DataValue& result, std::size_t typeIndex, ResultStatus status) {
  if (GetFlagBits(&result, kHasValueFlag) != 1) return nullptr;
  if (status == ResultStatus::kGoodOnly && result.status != UA_STATUSCODE_GOOD) return nullptr;
  return ValueOf<Value>(result.value, typeIndex);
}
