#include "stack/type_table.h"

#include <gtest/gtest.h>
#include <open62541/types.h>

TEST(TypeTable, IsTheTableTheLibraryUses) {
  // This test refers to UA_TYPES directly, so the process holds a copy of it
  // that the library uses too: the looked-up table must be that one.
  ASSERT_NE(TypeTable, nullptr);
  EXPECT_EQ(TypeTable, &UA_TYPES[0]);
  UA_Variant variant;
  UA_Variant_init(&variant);
  UA_Double value = 1.5;
  UA_Variant_setScalar(&variant, &value, &UA_TYPES[UA_TYPES_DOUBLE]);
  EXPECT_EQ(variant.type, &TypeTable[UA_TYPES_DOUBLE]);
}
