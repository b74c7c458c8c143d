#include <open62541/client_highlevel.h>

#include <cstddef>
#include <string>

#include "client/connection_state.h"
#include "client/live_client.h"
#include "foundation/console.h"
#include "stack/records.h"
#include "stack/text.h"

namespace {

struct ValueRow {
  UA_UInt32 node;
  const char* label;
};

constexpr ValueRow kBuildInfoValues[] = {
    {2261, "ProductName     : "}, {2262, "ProductUri      : "}, {2263, "ManufacturerName: "},
    {2264, "SoftwareVersion : "}, {2265, "BuildNumber     : "},
};

constexpr UA_UInt32 kBuildInfo = 2260;

// The value of a variant of the given type, or its first element when it
// holds an array; null when it holds no value or an empty array, whose `data`
// is the stack's sentinel rather than null.
const void* FirstValueOfType(const UA_Variant& variant, std::size_t typeIndex) {
  if (variant.type != Descriptor(typeIndex) || variant.data == nullptr ||
      variant.data == UA_EMPTY_ARRAY_SENTINEL)
    return nullptr;
  return variant.data;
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

// Good, or how the connection was lost.
UA_StatusCode PrintBuildInfoNames(UA_Client* client) {
  ScopedRecord<UA_ReadRequest> request(UA_TYPES_READREQUEST);
  request->nodesToRead =
      static_cast<UA_ReadValueId*>(UA_Array_new(2, Descriptor(UA_TYPES_READVALUEID)));
  // Without the array there is nothing to ask; the value lines still follow.
  if (!request->nodesToRead) return UA_STATUSCODE_GOOD;
  request->nodesToReadSize = 2;
  request->nodesToRead[0].nodeId = UA_NODEID_NUMERIC(0, kBuildInfo);
  request->nodesToRead[0].attributeId = UA_ATTRIBUTEID_DISPLAYNAME;
  request->nodesToRead[1].nodeId = UA_NODEID_NUMERIC(0, kBuildInfo);
  request->nodesToRead[1].attributeId = UA_ATTRIBUTEID_DESCRIPTION;

  const ScopedRecord<UA_ReadResponse> response(UA_Client_Service_read(client, *request),
                                               UA_TYPES_READRESPONSE);
  const UA_StatusCode serviceResult = response->responseHeader.serviceResult;
  if (const UA_StatusCode lost = ConnectionLoss(client, serviceResult); lost != UA_STATUSCODE_GOOD)
    return lost;
  if (serviceResult != UA_STATUSCODE_GOOD || response->resultsSize != 2) return UA_STATUSCODE_GOOD;
  WriteLocalizedText(response->results[0], "DisplayName text: ", "DisplayName locale: ");
  WriteLocalizedText(response->results[1], "Description text: ", "Description locale: ");
  return UA_STATUSCODE_GOOD;
}

}  // namespace

std::string ReadStringValue(UA_Client* client, UA_UInt32 identifier) {
  ScopedRecord<UA_Variant> value(UA_TYPES_VARIANT);
  const UA_StatusCode status =
      UA_Client_readValueAttribute(client, UA_NODEID_NUMERIC(0, identifier), value.get());
  if (status != UA_STATUSCODE_GOOD) return {};
  const auto* string = static_cast<const UA_String*>(FirstValueOfType(*value, UA_TYPES_STRING));
  return string ? TextOf(*string) : std::string();
}

UA_StatusCode PrintServerIdentity(UA_Client* client) {
  if (const UA_StatusCode lost = PrintBuildInfoNames(client); lost != UA_STATUSCODE_GOOD)
    return lost;
  for (const ValueRow& row : kBuildInfoValues) {
    const std::string text = ReadStringValue(client, row.node);
    // A value that could not be read because the connection is gone is not
    // shown as empty, and nothing more is sent.
    if (const UA_StatusCode lost = ConnectionLoss(client); lost != UA_STATUSCODE_GOOD) return lost;
    WriteLine(row.label + text);
  }
  return UA_STATUSCODE_GOOD;
}
