/*
 * Publishes a read-only variable whose value is computed on demand. AddSimulatedAdcNode registers
 * ReadSimulatedAdc with the stack; each successful read then advances the one shared generator
 * state and scales it to a Double, so clients reading in turn draw from a single sequence. Without
 * TypeTable no node is added and reads fail.
 */
#include "server/simulated_adc.h"

#include "foundation/console.h"
#include "stack/flag_bits.h"
#include "stack/records.h"
#include "stack/type_table.h"

namespace {

// Never seeded: the n-th value is the same in every run.
UA_UInt32 adcState = 0;

// One step of the 32-bit linear congruential recurrence.
UA_UInt32 NextAdcState(UA_UInt32 state) { return static_cast<UA_UInt32>(state * 134775813u + 1u); }

}  // namespace

void RestartAdcGeneratorForTest() { adcState = 0; }

// Dividing by 2^32 keeps the result below 100 even for the largest state. After a restart the
// first read gives state 1, about 0.000000023, and the second state 134775814, about 3.138.
UA_Double AdcValueOf(UA_UInt32 state) {
  constexpr double kTwoToMinus32 = 1.0 / 4294967296.0;
  return static_cast<double>(state) * kTwoToMinus32 * 100.0;
}

UA_StatusCode ReadSimulatedAdc(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*, void*,
                               UA_Boolean, const UA_NumericRange*, UA_DataValue* value) noexcept {
  if (!value || !TypeTable) return UA_STATUSCODE_BADINTERNALERROR;
  adcState = NextAdcState(adcState);
  const UA_Double reading = AdcValueOf(adcState);
  UA_Variant_setScalarCopy(&value->value, &reading, &TypeTable[UA_TYPES_DOUBLE]);
  // Without this flag the stack treats the record as having no value.
  SetFlagBits(value, kHasValueFlag, 1);
  return UA_STATUSCODE_GOOD;
}

void AddSimulatedAdcNode(UA_Server* server) {
  if (!server || !TypeTable) return;
  UA_CallbackValueSource source{};
  source.read = ReadSimulatedAdc;
  source.write = nullptr;

  ScopedRecord<UA_VariableAttributes> attributes(UA_TYPES_VARIABLEATTRIBUTES);
  // Allocated texts, because the scoped record frees them on leaving; literals must not be freed.
  attributes->displayName = UA_LOCALIZEDTEXT_ALLOC("en-US", "Simulated Raw ADC");
  attributes->description = UA_LOCALIZEDTEXT_ALLOC("en-US", "Analog input");
  attributes->accessLevel = UA_ACCESSLEVELMASK_READ;
  attributes->dataType = TypeTable[UA_TYPES_DOUBLE].typeId;
  attributes->valueRank = UA_VALUERANK_SCALAR;

  const UA_NodeId adcNode = UA_NODEID_STRING(1, const_cast<char*>("ADC_Channel_0"));
  const UA_NodeId parentNode = UA_NS0ID(OBJECTSFOLDER);
  const UA_NodeId parentReference = UA_NS0ID(HASCOMPONENT);
  const UA_QualifiedName browseName = UA_QUALIFIEDNAME(1, const_cast<char*>("ADC_Channel_0"));
  const UA_NodeId variableType = UA_NS0ID(BASEDATAVARIABLETYPE);
  UA_Server_addCallbackValueSourceVariableNode(server, adcNode, parentNode, parentReference,
                                               browseName, variableType, *attributes, source,
                                               nullptr, nullptr);
  WriteLine("Live DataSource Node registered successfully via CallbackValueSource API.");
}
