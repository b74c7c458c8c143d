/*
 * Reads the server's BuildInfo attributes and values and prints them as labelled lines. Both
 * responses are checked for a lost connection before the first line is written, so a loss leaves
 * no partial report. After that a missing result is no error: a localized text without a usable
 * value writes nothing, while a build value still writes its label, with empty text after it.
 */
#include "client/server_identity.h"

#include <cstddef>
#include <string>
#include <vector>

#include "client/attribute_read.h"
#include "client/connection_state.h"
#include "foundation/console.h"
#include "stack/flag_bits.h"
#include "stack/records.h"
#include "stack/text.h"

namespace {

struct ValueRow {
  UA_UInt32 node;
  const char* label;
};

// The order here is both the order of the read and the order of the lines: a row's index is also
// the index of its result.
constexpr ValueRow kBuildInfoValues[] = {
    {UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO_PRODUCTNAME, "ProductName     : "},
    {UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO_PRODUCTURI, "ProductUri      : "},
    {UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO_MANUFACTURERNAME, "ManufacturerName: "},
    {UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO_SOFTWAREVERSION, "SoftwareVersion : "},
    {UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO_BUILDNUMBER, "BuildNumber     : "},
};
constexpr std::size_t kValueCount = sizeof kBuildInfoValues / sizeof kBuildInfoValues[0];

// The variant's scalar of the given type, or the first element when it holds
// a non-empty array of that type; null otherwise.
const void* FirstValueOfType(const UA_Variant& value, std::size_t typeIndex) {
  const UA_DataType* type = Descriptor(typeIndex);
  if (UA_Variant_hasScalarType(&value, type)) return value.data;
  // The stack marks an empty array with a sentinel address that is not null, so a caller's null
  // test would not catch it and would read from an invalid address.
  if (UA_Variant_hasArrayType(&value, type) && value.arrayLength > 0 &&
      value.data != UA_EMPTY_ARRAY_SENTINEL)
    return value.data;
  return nullptr;
}

// Guards the indexing of `results`: a Good service result alone does not prove that there is one
// entry for each node asked.
bool ResultsComplete(const UA_ReadResponse& response, std::size_t count) {
  return response.responseHeader.serviceResult == UA_STATUSCODE_GOOD &&
         response.resultsSize == count;
}

void WriteLocalizedText(const UA_DataValue& result, const char* textLabel,
                        const char* localeLabel) {
  if (GetFlagBits(&result, kHasValueFlag) != 1) return;
  const auto* text =
      static_cast<const UA_LocalizedText*>(FirstValueOfType(result.value, UA_TYPES_LOCALIZEDTEXT));
  if (!text) return;
  WriteLine(textLabel + TextOf(text->text));
  WriteLine(localeLabel + TextOf(text->locale));
}

// The value as text, or "" when it was not read or is no String.
std::string StringValue(const UA_ReadResponse& response, std::size_t index) {
  if (!ResultsComplete(response, kValueCount)) return {};
  const UA_DataValue& result = response.results[index];
  if (result.status != UA_STATUSCODE_GOOD) return {};
  const auto* string =
      static_cast<const UA_String*>(FirstValueOfType(result.value, UA_TYPES_STRING));
  return string ? TextOf(*string) : std::string();
}

}  // namespace

// The two BuildInfo attributes and the five values go in two Read requests
// sent together: one round trip.
UA_StatusCode PrintServerIdentity(UA_Client* client) {
  const UA_NodeId buildInfo = UA_NS0ID(SERVER_SERVERSTATUS_BUILDINFO);
  ReadRequestNodes values;
  for (const ValueRow& row : kBuildInfoValues)
    values.push_back({UA_NODEID_NUMERIC(0, row.node), UA_ATTRIBUTEID_VALUE});
  // The order of the two groups matters: responses[0] is read below as the names and responses[1]
  // as the values.
  const auto responses = ReadAttributes(
      client,
      {{{buildInfo, UA_ATTRIBUTEID_DISPLAYNAME}, {buildInfo, UA_ATTRIBUTEID_DESCRIPTION}}, values});
  // A service error that is no loss passes this loop while the client is still connected;
  // ResultsComplete then turns that response away, and the other one is still printed.
  for (const auto& response : responses)
    if (const UA_StatusCode lost =
            ConnectionLostStatus(client, response->responseHeader.serviceResult);
        lost != UA_STATUSCODE_GOOD)
      return lost;
  const UA_ReadResponse& names = *responses[0];
  if (ResultsComplete(names, 2)) {
    WriteLocalizedText(names.results[0], "DisplayName text: ", "DisplayName locale: ");
    WriteLocalizedText(names.results[1], "Description text: ", "Description locale: ");
  }
  for (std::size_t index = 0; index < kValueCount; ++index)
    WriteLine(kBuildInfoValues[index].label + StringValue(*responses[1], index));
  return UA_STATUSCODE_GOOD;
}
