// Process start-up's step of the stack binding: the type table is looked up
// with the other static initialisers, before main. Linked into each program
// as an object of its own (see stack/CMakeLists.txt), so it always runs.
#include "stack/type_table.h"

namespace {

const bool typeTableResolved = (ResolveTypeTable(), true);

}  // namespace
