// The identity report's lines from the two reads of BuildInfo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/server_identity.h"
#include "read_response.h"
#include "walk_fixture.h"

namespace {

// Makes a LocalizedText result. The lambda keeps only the two pointers, so callers have to pass
// text that outlives it, such as literals. The value is copied into the variant, which then owns
// its memory, and hasValue is set by hand because filling the variant does not touch the flag.
ResultMaker Text(const char* locale, const char* text) {
  return [locale, text](UA_DataValue& result) {
    UA_LocalizedText value = UA_LOCALIZEDTEXT(const_cast<char*>(locale), const_cast<char*>(text));
    UA_Variant_setScalarCopy(&result.value, &value, &UA_TYPES[UA_TYPES_LOCALIZEDTEXT]);
    result.hasValue = true;
  };
}

// UA_STRING wraps the pointer without copying, so the text has to outlive the maker; the callers
// here pass literals.
ResultMaker String(const char* text) {
  return ValueResult(UA_STRING(const_cast<char*>(text)), UA_TYPES_STRING);
}

// A value present whose flag says there is none.
ResultMaker Unflagged(ResultMaker make) {
  // Runs the inner maker first and then clears the flag. In the other order the maker would set it
  // again.
  return [make](UA_DataValue& result) {
    make(result);
    result.hasValue = false;
  };
}

// In the order in which the report names the fields: product name, product URI, manufacturer,
// software version, build number.
std::vector<ResultMaker> FiveStrings() {
  return {String("P"), String("urn:p"), String("M"), String("1.0"), String("42")};
}

// Labels are padded to the 16 characters of "ManufacturerName", so the colons line up.
const std::vector<std::string> kValueLines{"ProductName     : P", "ProductUri      : urn:p",
                                           "ManufacturerName: M", "SoftwareVersion : 1.0",
                                           "BuildNumber     : 42"};
// A value that cannot be shown leaves its label and the space after the colon; the line itself is
// not dropped.
const std::vector<std::string> kEmptyValueLines{
    "ProductName     : ", "ProductUri      : ", "ManufacturerName: ", "SoftwareVersion : ",
    "BuildNumber     : "};

// head is taken by value, so the shared constants passed in stay unchanged.
std::vector<std::string> Joined(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// One case: the results and overall status of the read of the names, the same for the read of the
// values, and the complete report expected from the two.
struct IdentityRow {
  std::string name;
  std::vector<ResultMaker> names;
  UA_StatusCode namesResult;
  std::vector<ResultMaker> values;
  UA_StatusCode valuesResult;
  std::vector<std::string> lines;
};

class IdentityReport : public testing::TestWithParam<IdentityRow> {};

// Builds both responses and compares the whole list, so a missing, extra or misplaced line fails
// as well as a wrong one.
TEST_P(IdentityReport, WritesWhatTheServerSaysInItsOrder) {
  const IdentityRow& row = GetParam();
  const auto names = ReadResponseOf(row.names, row.namesResult);
  const auto values = ReadResponseOf(row.values, row.valuesResult);
  EXPECT_EQ(IdentityReportLines(*names, *values), row.lines);
}

const UA_StatusCode kGood = UA_STATUSCODE_GOOD;
// An empty locale still gets its line, with nothing after the colon.
const std::vector<std::string> kBothNames{
    "DisplayName text: BuildInfo DisplayName",
    "DisplayName locale: ", "Description text: BuildInfo Description", "Description locale: "};

// The two reads fail differently. A name without a usable LocalizedText loses its own two lines,
// and a failed names read or one result instead of two loses all four. The five value lines are
// always there: a failed read or four results leave them all blank, while a single bad status,
// wrong type or empty string blanks just its own line, as the last row shows with only BuildNumber
// filled in. Rows about the values pass no names, so no name lines appear.
INSTANTIATE_TEST_SUITE_P(
    , IdentityReport,
    testing::Values(
        IdentityRow{"OurServer",
                    {Text("", "BuildInfo DisplayName"), Text("", "BuildInfo Description")},
                    kGood,
                    FiveStrings(),
                    kGood,
                    Joined(kBothNames, kValueLines)},
        IdentityRow{"LocaleShown",
                    {Text("en-US", "D"), Text("de", "B")},
                    kGood,
                    FiveStrings(),
                    kGood,
                    Joined({"DisplayName text: D", "DisplayName locale: en-US",
                            "Description text: B", "Description locale: de"},
                           kValueLines)},
        IdentityRow{"NoDescription",
                    {Text("", "D"), NoResult},
                    kGood,
                    FiveStrings(),
                    kGood,
                    Joined({"DisplayName text: D", "DisplayName locale: "}, kValueLines)},
        IdentityRow{"DisplayNameNotText",
                    {String("D"), Text("", "B")},
                    kGood,
                    FiveStrings(),
                    kGood,
                    Joined({"Description text: B", "Description locale: "}, kValueLines)},
        IdentityRow{"FlagDecidesNotStatus",
                    {Unflagged(Text("", "D")),
                     [](UA_DataValue& result) {
                       // The maker fills in the text and sets hasValue, then a bad status is
                       // added. The text is still reported, because for the names hasValue
                       // decides; the DisplayName beside it has a value but no flag and is left
                       // out.
                       Text("", "B")(result);
                       result.status = UA_STATUSCODE_BADNOTREADABLE;
                       result.hasStatus = true;
                     }},
                    kGood,
                    FiveStrings(),
                    kGood,
                    Joined({"Description text: B", "Description locale: "}, kValueLines)},
        IdentityRow{"NamesReadFailed",
                    {Text("", "D"), Text("", "B")},
                    UA_STATUSCODE_BADINTERNALERROR,
                    FiveStrings(),
                    kGood,
                    kValueLines},
        IdentityRow{"NamesOneResult", {Text("", "D")}, kGood, FiveStrings(), kGood, kValueLines},
        IdentityRow{"ValuesReadFailed",
                    {},
                    kGood,
                    FiveStrings(),
                    UA_STATUSCODE_BADINTERNALERROR,
                    kEmptyValueLines},
        IdentityRow{"ValuesOneShort",
                    {},
                    kGood,
                    {String("P"), String("urn:p"), String("M"), String("1.0")},
                    kGood,
                    kEmptyValueLines},
        IdentityRow{"ValueNotGoodNotStringOrEmpty",
                    {},
                    kGood,
                    {ValueResult(UA_STRING(const_cast<char*>("P")), UA_TYPES_STRING,
                                 UA_STATUSCODE_BADNOTREADABLE),
                     ValueResult(UA_Int32{5}, UA_TYPES_INT32), String(""),
                     StatusResult(UA_STATUSCODE_BADNODEIDUNKNOWN), String("42")},
                    kGood,
                    {"ProductName     : ", "ProductUri      : ", "ManufacturerName: ",
                     "SoftwareVersion : ", "BuildNumber     : 42"}}),
    RowName());

}  // namespace
