#include "server/simulated_adc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "stack/type_table.h"

namespace {

UA_UInt32 StateOf(UA_Double value) {
  return static_cast<UA_UInt32>(value / 100.0 * 4294967296.0);  // exact: inverse of AdcValueOf
}

UA_DataValue Read() {
  UA_DataValue value;
  UA_DataValue_init(&value);
  EXPECT_EQ(ReadSimulatedAdc(nullptr, nullptr, nullptr, nullptr, nullptr, true, nullptr, &value),
            UA_STATUSCODE_GOOD);
  return value;
}

}  // namespace

TEST(AdcGenerator, FirstFiveValuesFromStateZero) {
  const double expected[] = {2.3283064365386963e-08, 3.1379939522594213, 86.10484672244638,
                             20.258096512407064, 27.29212671983987};
  UA_UInt32 state = 0;
  for (double value : expected) {
    state = NextAdcState(state);
    EXPECT_EQ(AdcValueOf(state), value);
  }
}

TEST(AdcGenerator, StaysBelowOneHundred) {
  EXPECT_EQ(AdcValueOf(0xFFFFFFFFu), 99.99999997671694);
  EXPECT_LT(AdcValueOf(0xFFFFFFFFu), 100.0);
  EXPECT_EQ(AdcValueOf(0), 0.0);
  EXPECT_EQ(NextAdcState(0xFFFFFFFFu), static_cast<UA_UInt32>(0xFFFFFFFFu * 134775813u + 1u));
}

TEST(ReadSimulatedAdc, FillsADoubleAndTheHasValueFlagAlone) {
  UA_DataValue value = Read();
  ASSERT_TRUE(UA_Variant_hasScalarType(&value.value, &TypeTable[UA_TYPES_DOUBLE]));
  const double reading = *static_cast<UA_Double*>(value.value.data);
  EXPECT_GE(reading, 0.0);
  EXPECT_LT(reading, 100.0);
  EXPECT_TRUE(value.hasValue);
  EXPECT_FALSE(value.hasStatus || value.hasSourceTimestamp || value.hasServerTimestamp ||
               value.hasSourcePicoseconds || value.hasServerPicoseconds);
  EXPECT_EQ(value.status, UA_STATUSCODE_GOOD);
  EXPECT_EQ(value.sourceTimestamp, 0);
  UA_DataValue_clear(&value);
}

TEST(ReadSimulatedAdc, AFailedCallDoesNotAdvanceTheGenerator) {
  UA_DataValue first = Read();
  const double firstReading = *static_cast<UA_Double*>(first.value.data);
  EXPECT_EQ(ReadSimulatedAdc(nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr),
            UA_STATUSCODE_BADINTERNALERROR);
  UA_DataValue second = Read();
  EXPECT_EQ(*static_cast<UA_Double*>(second.value.data),
            AdcValueOf(NextAdcState(StateOf(firstReading))));
  UA_DataValue_clear(&first);
  UA_DataValue_clear(&second);
}
