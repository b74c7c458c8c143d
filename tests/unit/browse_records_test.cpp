/*
 * Checks the release of the stack's browse records from two sides. One test compares the type
 * table's member lists with lists written out here, so a changed record layout shows up as a
 * failed assertion. The other fills records with allocated members and passes them to the release
 * functions, alone, in an array and nested inside browse results. Only the single record is
 * inspected afterwards; for the arrays, a leak or a double free shows only in a build that watches
 * memory.
 */
#include "stack/browse_records.h"

#include <gtest/gtest.h>
#include <open62541/types.h>

#include <cstring>
#include <vector>

#include "stack/type_table.h"

namespace {

struct Member {
  std::size_t type;
  bool isArray;
};

// The size assertion leaves this helper at once on a mismatch, so the loop cannot index past the
// shorter list; the calling test still goes on to its next record.
void ExpectMembers(std::size_t recordType, const std::vector<Member>& known) {
  const UA_DataType* record = Descriptor(recordType);
  ASSERT_EQ(record->membersSize, known.size()) << record->typeName;
  for (std::size_t i = 0; i < known.size(); ++i) {
    // Types are compared by descriptor address, not by content.
    EXPECT_EQ(record->members[i].memberType, Descriptor(known[i].type)) << "member " << i;
    EXPECT_EQ(record->members[i].isArray, known[i].isArray) << "member " << i;
  }
}

// The release goes member by member: it knows these members, in this order,
// and would leave memory behind if the stack's records gained another.
TEST(BrowseRecords, KnowEveryMemberOfTheStacksRecords) {
  ExpectMembers(UA_TYPES_REFERENCEDESCRIPTION, {{UA_TYPES_NODEID, false},
                                                {UA_TYPES_BOOLEAN, false},
                                                {UA_TYPES_EXPANDEDNODEID, false},
                                                {UA_TYPES_QUALIFIEDNAME, false},
                                                {UA_TYPES_LOCALIZEDTEXT, false},
                                                {UA_TYPES_NODECLASS, false},
                                                {UA_TYPES_EXPANDEDNODEID, false}});
  ExpectMembers(UA_TYPES_BROWSERESULT, {{UA_TYPES_STATUSCODE, false},
                                        {UA_TYPES_BYTESTRING, false},
                                        {UA_TYPES_REFERENCEDESCRIPTION, true}});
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
  // The struct is returned as a plain copy that carries its allocations along, so whoever receives
  // it has to release them once.
  return reference;
}

TEST(BrowseRecords, ReleaseEverythingTheyHold) {
  UA_ReferenceDescription one = HoldingEverything();
  ClearReference(one);
  UA_ReferenceDescription empty;
  UA_ReferenceDescription_init(&empty);
  // Compares raw bytes, so the release must also reset each pointer and length to the state the
  // init gives, not just free the memory.
  EXPECT_EQ(std::memcmp(&one, &empty, sizeof one), 0);

  auto* references = static_cast<UA_ReferenceDescription*>(
      UA_Array_new(3, Descriptor(UA_TYPES_REFERENCEDESCRIPTION)));
  ASSERT_NE(references, nullptr);
  // Element 1 stays as the array allocation left it, which puts an empty record between two filled
  // ones.
  references[0] = HoldingEverything();
  references[2] = HoldingEverything();
  // Frees the byte string identifier before it is overwritten; otherwise the test itself would
  // leak it.
  UA_NodeId_clear(&references[2].nodeId.nodeId);
  references[2].nodeId.nodeId = UA_NODEID_NUMERIC(0, 85);  // numeric, beside the others
  DeleteReferenceArray(references, 3);
  DeleteReferenceArray(nullptr, 0);

  auto* results = static_cast<UA_BrowseResult*>(UA_Array_new(2, Descriptor(UA_TYPES_BROWSERESULT)));
  ASSERT_NE(results, nullptr);
  // The two results are opposites: this one has a continuation point and no references, the next
  // has references and no point.
  results[0].continuationPoint = UA_BYTESTRING_ALLOC("point");
  results[1].references = static_cast<UA_ReferenceDescription*>(
      UA_Array_new(2, Descriptor(UA_TYPES_REFERENCEDESCRIPTION)));
  ASSERT_NE(results[1].references, nullptr);
  results[1].referencesSize = 2;
  results[1].references[1] = HoldingEverything();
  DeleteBrowseResultArray(results, 2);
}

}  // namespace
