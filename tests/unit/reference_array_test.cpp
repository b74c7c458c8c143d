#include "stack/reference_array.h"

#include <gtest/gtest.h>
#include <open62541/types.h>

#include <cstring>
#include <vector>

#include "stack/type_table.h"

namespace {

// The release goes member by member: it knows these members, in this order,
// and would leave memory behind if the stack's record gained another.
TEST(ReferenceArray, KnowsEveryMemberOfTheStacksRecord) {
  const UA_DataType* record = Descriptor(UA_TYPES_REFERENCEDESCRIPTION);
  const std::vector<const UA_DataType*> known{
      Descriptor(UA_TYPES_NODEID),         Descriptor(UA_TYPES_BOOLEAN),
      Descriptor(UA_TYPES_EXPANDEDNODEID), Descriptor(UA_TYPES_QUALIFIEDNAME),
      Descriptor(UA_TYPES_LOCALIZEDTEXT),  Descriptor(UA_TYPES_NODECLASS),
      Descriptor(UA_TYPES_EXPANDEDNODEID)};
  ASSERT_EQ(record->membersSize, known.size());
  for (std::size_t i = 0; i < known.size(); ++i) {
    EXPECT_EQ(record->members[i].memberType, known[i]) << "member " << i;
    EXPECT_FALSE(record->members[i].isArray) << "member " << i;
  }
}

// Every member that can hold memory holds some: the sanitizer build reports
// whatever the release leaves behind.
UA_ReferenceDescription HoldingEverything() {
  UA_ReferenceDescription reference;
  UA_ReferenceDescription_init(&reference);
  reference.referenceTypeId = UA_NODEID_STRING_ALLOC(1, "reference type");
  reference.nodeId.nodeId = UA_NODEID_BYTESTRING_ALLOC(2, "target");
  reference.nodeId.namespaceUri = UA_STRING_ALLOC("urn:target");
  reference.browseName = UA_QUALIFIEDNAME_ALLOC(1, "browse name");
  reference.displayName = UA_LOCALIZEDTEXT_ALLOC("en", "display name");
  reference.typeDefinition.nodeId = UA_NODEID_STRING_ALLOC(3, "type");
  reference.typeDefinition.namespaceUri = UA_STRING_ALLOC("urn:type");
  return reference;
}

TEST(ReferenceArray, ReleasesEverythingAReferenceHolds) {
  UA_ReferenceDescription one = HoldingEverything();
  ClearReference(one);
  UA_ReferenceDescription empty;
  UA_ReferenceDescription_init(&empty);
  EXPECT_EQ(std::memcmp(&one, &empty, sizeof one), 0);

  auto* references = static_cast<UA_ReferenceDescription*>(
      UA_Array_new(3, Descriptor(UA_TYPES_REFERENCEDESCRIPTION)));
  ASSERT_NE(references, nullptr);
  references[0] = HoldingEverything();
  references[2] = HoldingEverything();
  UA_NodeId_clear(&references[2].nodeId.nodeId);
  references[2].nodeId.nodeId = UA_NODEID_NUMERIC(0, 85);  // numeric, beside the others
  DeleteReferenceArray(references, 3);
  DeleteReferenceArray(nullptr, 0);
}

}  // namespace
