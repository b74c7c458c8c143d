#include "stack/pooled_blocks.h"

#include <gtest/gtest.h>
#include <open62541/types.h>

#include "stack/browse_records.h"
#include "stack/type_table.h"

namespace {

// After the switch the stack makes, grows, copies, decodes and releases its
// blocks in the pool, and still takes those it made before; our release of
// a decoded answer gives them back the same way. A switch that left the
// stack's malloc, realloc or free to the C library would leave a block out
// of the pool, or hand the C library one of the pool's. Where the library
// cannot switch, every block stays the C library's.
TEST(PooledBlocks, TheStackWorksOnBlocksFromBeforeAndAfterTheSwitch) {
  const UA_DataType* stringType = Descriptor(UA_TYPES_STRING);
  UA_String before = UA_STRING_ALLOC("made before the switch");
  UA_String* older = UA_String_new();
  ASSERT_EQ(UA_String_copy(&before, older), UA_STATUSCODE_GOOD);

  const bool pooled = PoolStackBlocks();
  EXPECT_FALSE(IsPooledStackBlock(before.data));

  UA_String* strings = nullptr;
  std::size_t count = 0;
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(UA_Array_appendCopy(reinterpret_cast<void**>(&strings), &count, &before, stringType),
              UA_STATUSCODE_GOOD);
  EXPECT_TRUE(UA_String_equal(&strings[299], &before));
  EXPECT_EQ(IsPooledStackBlock(strings[299].data), pooled);
  UA_String* later = UA_String_new();
  ASSERT_EQ(UA_String_copy(&before, later), UA_STATUSCODE_GOOD);
  for (UA_String* text : {older, later}) {  // a realloc of either heap's block
    ASSERT_EQ(UA_String_append(text, strings[0]), UA_STATUSCODE_GOOD);
    EXPECT_EQ(text->length, 2 * before.length);
    EXPECT_EQ(IsPooledStackBlock(text->data), pooled && text == later);
  }
  // A block the stack gives back is the next of its size.
  const void* given = strings[count - 1].data;
  UA_Array_delete(strings, count, stringType);
  UA_String again = UA_STRING_ALLOC("made before the switch");
  if (pooled) {
    EXPECT_EQ(again.data, given);
  }
  UA_String_clear(&again);
  UA_String_delete(older);
  UA_String_delete(later);
  UA_String_clear(&before);

  UA_BrowseResult result;
  UA_BrowseResult_init(&result);
  result.continuationPoint = UA_BYTESTRING_ALLOC("point");
  result.referencesSize = 50;
  result.references = static_cast<UA_ReferenceDescription*>(
      UA_Array_new(result.referencesSize, Descriptor(UA_TYPES_REFERENCEDESCRIPTION)));
  ASSERT_NE(result.references, nullptr);
  for (std::size_t i = 0; i < result.referencesSize; ++i) {
    result.references[i].nodeId.nodeId = UA_NODEID_STRING_ALLOC(1, "a target of some length");
    result.references[i].browseName = UA_QUALIFIEDNAME_ALLOC(1, "name");
    result.references[i].displayName = UA_LOCALIZEDTEXT_ALLOC("en", "display name");
  }
  UA_ByteString encoded = UA_BYTESTRING_NULL;
  ASSERT_EQ(UA_encodeBinary(&result, Descriptor(UA_TYPES_BROWSERESULT), &encoded, nullptr),
            UA_STATUSCODE_GOOD);
  auto* decoded = static_cast<UA_BrowseResult*>(UA_new(Descriptor(UA_TYPES_BROWSERESULT)));
  ASSERT_EQ(UA_decodeBinary(&encoded, decoded, Descriptor(UA_TYPES_BROWSERESULT), nullptr),
            UA_STATUSCODE_GOOD);
  EXPECT_TRUE(UA_String_equal(&decoded->references[49].displayName.text,
                              &result.references[49].displayName.text));
  EXPECT_EQ(IsPooledStackBlock(decoded->references[49].displayName.text.data), pooled);
  DeleteBrowseResultArray(decoded, 1);
  UA_ByteString_clear(&encoded);
  UA_BrowseResult_clear(&result);
}

}  // namespace
