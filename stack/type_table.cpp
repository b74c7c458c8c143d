/*
 * Finds the stack's descriptor array by symbol name, then serves pointers into it.
 */
#include "stack/type_table.h"

#include "foundation/platform.h"

// Constant initialisation sets this null before any dynamic initialiser can run ResolveTypeTable.
const UA_DataType* TypeTable = nullptr;

void ResolveTypeTable() {
  TypeTable = static_cast<const UA_DataType*>(FindLoadedModuleSymbol("libopen62541", "UA_TYPES"));
}

TypeTableMissing::TypeTableMissing()
    : std::runtime_error("the stack library's type table UA_TYPES was not found") {}

const UA_DataType* Descriptor(std::size_t typeIndex) {
  if (!TypeTable) throw TypeTableMissing();
  return &TypeTable[typeIndex];
}
