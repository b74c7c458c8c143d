#include "client/server_identity.h"

#include <cstddef>

#include "client/session/attribute_read.h"
#include "client/session/connection.h"
#include "foundation/console.h"
#include "stack/data_value.h"
#include "stack/text.h"

namespace {

struct ValueRow {
  UA_NodeId node;
  const char* label;
};

std::vector<ValueRow> BuildInfoValues() {
  return {
      {UA_NS0ID(SERVER_SERVERSTATUS_BUILDINFO_PRODUCTNAME), "ProductName     : "},
      {UA_NS0ID(SERVER_SERVERSTATUS_BUILDINFO_PRODUCTURI), "ProductUri      : "},
      {UA_NS0ID(SERVER_SERVERSTATUS_BUILDINFO_MANUFACTURERNAME), "ManufacturerName: "},
      {UA_NS0ID(SERVER_SERVERSTATUS_BUILDINFO_SOFTWAREVERSION), "SoftwareVersion : "},
      {UA_NS0ID(SERVER_SERVERSTATUS_BUILDINFO_BUILDNUMBER), "BuildNumber     : "},
  };
}

// Guards the indexing of `results`: a Good service result alone does not prove that there is one
// entry for each node asked.
bool ResultsComplete(const UA_ReadResponse& response, std::size_t count) {
  return response.responseHeader.serviceResult == UA_STATUSCODE_GOOD &&
         response.resultsSize == count;
}

// The result's own status is not looked at: the value alone decides.
void AddLocalizedText(const UA_DataValue& result, const char* textLabel, const char* localeLabel,
                      std::vector<std::string>& lines) {
  const auto* text = ValueOf<UA_LocalizedText>(result, UA_TYPES_LOCALIZEDTEXT, ResultStatus::kAny);
  if (!text) return;
  lines.push_back(textLabel + TextOf(text->text));
  lines.push_back(localeLabel + TextOf(text->locale));
}

// The value as text, or "" when it was not read or is no String.
std::string StringValue(const UA_ReadResponse& response, std::size_t index, std::size_t count) {
  if (!ResultsComplete(response, count)) return {};
  const auto* string =
      ValueOf<UA_String>(response.results[index], UA_TYPES_STRING, ResultStatus::kGoodOnly);
  return string ? TextOf(*string) : std::string();
}

}  // namespace

std::vector<std::string> IdentityReportLines(const UA_ReadResponse& names,
                                             const UA_ReadResponse& values) {
  std::vector<std::string> lines;
  if (ResultsComplete(names, 2)) {
    AddLocalizedText(names.results[0], "DisplayName text: ", "DisplayName locale: ", lines);
    AddLocalizedText(names.results[1], "Description text: ", "Description locale: ", lines);
  }
  const std::vector<ValueRow> rows = BuildInfoValues();
  for (std::size_t index = 0; index < rows.size(); ++index)
    lines.push_back(rows[index].label + StringValue(values, index, rows.size()));
  return lines;
}

// The two BuildInfo attributes and the five values go in two Read requests
// sent together: one round trip.
UA_StatusCode PrintServerIdentity(UA_Client* client) {
  const UA_NodeId buildInfo = UA_NS0ID(SERVER_SERVERSTATUS_BUILDINFO);
  ReadRequestNodes values;
  for (const ValueRow& row : BuildInfoValues()) values.push_back({row.node, UA_ATTRIBUTEID_VALUE});
  const auto responses = ReadAttributes(
      client,
      {{{buildInfo, UA_ATTRIBUTEID_DISPLAYNAME}, {buildInfo, UA_ATTRIBUTEID_DESCRIPTION}}, values});
  for (const auto& response : responses)
    if (const UA_StatusCode lost =
            ConnectionLostStatus(client, response->responseHeader.serviceResult);
        lost != UA_STATUSCODE_GOOD)
      return lost;
  for (const std::string& line : IdentityReportLines(*responses[0], *responses[1])) WriteLine(line);
  return UA_STATUSCODE_GOOD;
}
