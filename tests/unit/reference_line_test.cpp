// The walk's line for one reference.
#include "client/reference_line.h"

#include <gtest/gtest.h>

#include <string>

#include "walk_fixture.h"

namespace {

// One case: the inputs of a reference and the exact line expected. The class is a plain number so
// that a row can hold a value that is no node class, such as 3.
struct LineRow {
  std::string name;
  // Two spaces a level: 3 gives six spaces, while a negative depth gives none, as 0 does.
  std::int32_t depth;
  UA_UInt32 nodeClass;
  const char* displayName;  // null: no text at all
  std::string line;
};

class ReferenceLine : public testing::TestWithParam<LineRow> {};

TEST_P(ReferenceLine, IsIndentClassAndName) {
  const LineRow& row = GetParam();
  UA_ReferenceDescription reference;
  UA_ReferenceDescription_init(&reference);
  reference.nodeClass = static_cast<UA_NodeClass>(row.nodeClass);
  // The allocated copy belongs to the reference and goes with the clear below. A null name leaves
  // the text as the init made it, so both a null and an empty string are tried.
  if (row.displayName) reference.displayName.text = UA_STRING_ALLOC(row.displayName);
  // Text already in the storage must not show up in the line, as it would if the formatter only
  // appended.
  std::string storage = "left over from the line before";
  EXPECT_EQ(FormatReferenceLine(row.depth, reference, storage), row.line);
  UA_ReferenceDescription_clear(&reference);
}

// View is a real node class, yet it is expected to read Unknown, just like 3, which lies between
// the single-bit classes.
INSTANTIATE_TEST_SUITE_P(
    , ReferenceLine,
    testing::Values(
        LineRow{"Depth0Object", 0, UA_NODECLASS_OBJECT, "Server", "[Object] Server"},
        LineRow{"Depth1Variable", 1, UA_NODECLASS_VARIABLE, "V", "  [Variable] V"},
        LineRow{"Depth3Method", 3, UA_NODECLASS_METHOD, "M", "      [Method] M"},
        LineRow{"Depth9LongerThanARunOfSpaces", 9, UA_NODECLASS_OBJECT, "Deep",
                std::string(18, ' ') + "[Object] Deep"},
        LineRow{"NegativeDepthNoIndent", -2, UA_NODECLASS_OBJECT, "O", "[Object] O"},
        LineRow{"Unspecified", 0, UA_NODECLASS_UNSPECIFIED, "u", "[Unspecified] u"},
        LineRow{"ObjectType", 0, UA_NODECLASS_OBJECTTYPE, "t", "[ObjectType] t"},
        LineRow{"VariableType", 0, UA_NODECLASS_VARIABLETYPE, "t", "[VariableType] t"},
        LineRow{"ReferenceType", 0, UA_NODECLASS_REFERENCETYPE, "t", "[ReferenceType] t"},
        LineRow{"DataType", 0, UA_NODECLASS_DATATYPE, "t", "[DataType] t"},
        LineRow{"ViewIsUnknown", 0, UA_NODECLASS_VIEW, "v", "[Unknown] v"},
        LineRow{"OutOfTableIsUnknown", 0, 3, "x", "[Unknown] x"},
        LineRow{"EmptyNameIsNoName", 1, UA_NODECLASS_OBJECT, "", "  [Object] (No Name)"},
        LineRow{"NullNameIsNoName", 0, UA_NODECLASS_OBJECT, nullptr, "[Object] (No Name)"},
        LineRow{"NameTakenWhole", 0, UA_NODECLASS_OBJECT, "a [b] \xC3\xA9",
                "[Object] a [b] \xC3\xA9"}),
    RowName());

// The storage grows to the longest line and stays so: a shorter line after a
// longer one is only its own bytes.
TEST(ReferenceLineStorage, AfterALongerLineIsOnlyItsOwn) {
  UA_ReferenceDescription reference;
  UA_ReferenceDescription_init(&reference);
  reference.nodeClass = UA_NODECLASS_VARIABLE;
  // Both calls share this string: the first line takes 8 + 11 + 29 = 48 bytes, the second only 2 +
  // 11 + 3 = 16, so 32 old bytes could trail it.
  std::string storage;
  reference.displayName.text = UA_STRING_ALLOC("BaseDataVariableType and more");
  EXPECT_EQ(FormatReferenceLine(4, reference, storage),
            "        [Variable] BaseDataVariableType and more");
  UA_ReferenceDescription_clear(&reference);
  // The clear zeroed the whole record, class included, so it is set again.
  reference.nodeClass = UA_NODECLASS_VARIABLE;
  reference.displayName.text = UA_STRING_ALLOC("V 1");
  EXPECT_EQ(FormatReferenceLine(1, reference, storage), "  [Variable] V 1");
  UA_ReferenceDescription_clear(&reference);
}

}  // namespace
