/*
 * Checks the simulated reading against a generator whose state is shared by calls throughout the
 * process. The tests that expect an exact sequence restart it first; the long run continues from
 * wherever it stands. A value is the 32-bit state times 100 / 2^32, so state 1 gives the first
 * expected value, 2.3283064365386963e-08.
 */
#include "server/simulated_adc.h"

#include <gtest/gtest.h>

#include "stack/type_table.h"

namespace {

// One read as the stack makes it; the value, or -1 when the read failed.
double Read() {
  UA_DataValue value;
  UA_DataValue_init(&value);
  double reading = -1;
  if (ReadSimulatedAdc(nullptr, nullptr, nullptr, nullptr, nullptr, true, nullptr, &value) ==
          UA_STATUSCODE_GOOD &&
      UA_Variant_hasScalarType(&value.value, &TypeTable[UA_TYPES_DOUBLE]))
    reading = *static_cast<UA_Double*>(value.value.data);
  // The number was copied out above, so the variant's memory can be released.
  UA_DataValue_clear(&value);
  return reading;
}

}  // namespace

TEST(ReadSimulatedAdc, FirstFiveValuesOfAProcess) {
  RestartAdcGeneratorForTest();
  for (const double expected : {2.3283064365386963e-08, 3.1379939522594213, 86.10484672244638,
                                20.258096512407064, 27.29212671983987})
    EXPECT_EQ(Read(), expected);
}

TEST(ReadSimulatedAdc, AFailedCallDoesNotAdvanceTheGenerator) {
  RestartAdcGeneratorForTest();
  EXPECT_EQ(Read(), 2.3283064365386963e-08);
  // This call, with no record to fill, fails between two reads; the next one must still give the
  // second value of the sequence.
  EXPECT_EQ(ReadSimulatedAdc(nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr),
            UA_STATUSCODE_BADINTERNALERROR);
  EXPECT_EQ(Read(), 3.1379939522594213);
}

TEST(ReadSimulatedAdc, EveryReadIsFreshAndBelowOneHundred) {
  double previous = Read();
  for (int i = 0; i < 100000; ++i) {
    const double reading = Read();
    ASSERT_GE(reading, 0.0);
    ASSERT_LT(reading, 100.0);
    // Compares neighbouring reads; ASSERT stops at the first repeat instead of reporting
    // thousands.
    ASSERT_NE(reading, previous) << "read " << i;
    previous = reading;
  }
  // The generator's last state gives the largest value it can.
  EXPECT_EQ(AdcValueOf(0xFFFFFFFFu), 99.99999997671694);
}

TEST(ReadSimulatedAdc, FillsADoubleAndTheHasValueFlagAlone) {
  UA_DataValue value;
  UA_DataValue_init(&value);
  ASSERT_EQ(ReadSimulatedAdc(nullptr, nullptr, nullptr, nullptr, nullptr, true, nullptr, &value),
            UA_STATUSCODE_GOOD);
  EXPECT_TRUE(UA_Variant_hasScalarType(&value.value, &TypeTable[UA_TYPES_DOUBLE]));
  EXPECT_TRUE(value.hasValue);
  // No timestamp is supplied even though the true argument asks for one.
  EXPECT_FALSE(value.hasStatus || value.hasSourceTimestamp || value.hasServerTimestamp ||
               value.hasSourcePicoseconds || value.hasServerPicoseconds);
  EXPECT_EQ(value.status, UA_STATUSCODE_GOOD);
  EXPECT_EQ(value.sourceTimestamp, 0);
  EXPECT_EQ(value.serverTimestamp, 0);
  UA_DataValue_clear(&value);
}
