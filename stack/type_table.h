// The process-wide type table: the stack library's array of type
// descriptors, looked up once at start-up (type_table_startup.cpp).
#pragma once

#include <open62541/types.h>

#include <cstddef>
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
