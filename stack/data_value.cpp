/*
 * Reads a variant's payload in place: the pointer returned is the variant's own storage, valid
 * only while the variant keeps it.
 */
#include "stack/data_value.h"

#include "stack/type_table.h"

const void* ValueOfType(const UA_Variant& value, std::size_t typeIndex) {
  const UA_DataType* type = Descriptor(typeIndex);
  if (UA_Variant_hasScalarType(&value, type)) return value.data;
  if (UA_Variant_hasArrayType(&value, type) && value.arrayLength > 0 &&
      value.data != UA_EMPTY_ARRAY_SENTINEL)
    return value.data;
  return nullptr;
}
