/*
 * Checks reading and writing bit fields picked by a selector, first on plain 32-bit words and then
 * on the presence flags of a UA_DataValue. The low byte of a selector gives the width and the next
 * byte the first bit; both count modulo 32, and higher bits are ignored.
 */
#include "stack/flag_bits.h"

#include <gtest/gtest.h>

// 0x0304 starts at bit 3 and is 4 wide, so 0x78 gives 0x78 >> 3 = 15. Width 0x21 is 33, which
// wraps to 1, and start 0xE0 wraps to 0. A field that runs past bit 31, as 0x1E04 does, yields
// just the bits that exist.
TEST(FlagBitArithmetic, FollowsTheSelectorLayout) {
  const struct {
    std::uint32_t word;
    FlagSelector selector;
    std::uint32_t expected;
  } cases[] = {
      {0x1, 1, 1},
      {0xFFFFFFFE, 1, 0},
      {0x78, 0x0304, 15},
      {0xFFFFFFFF, 0, 0},
      {0xFFFFFFFF, 0x0A00, 0},
      {0x1, 0x0021, 1},
      {0x0, 0x0021, 0},
      {0xC0000000, 0x1E04, 3},
      {0x80000000, 0x1F01, 1},
      {0xFFFFFFFF, 0x1F, 0x7FFFFFFF},
      {0x3, 0xFFFFE001, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtractBits(c.word, c.selector), c.expected)
        << std::hex << "word " << c.word << " selector " << c.selector;
}

TEST(FlagBitArithmetic, InsertKeepsOtherBitsAndCutsAtBit31) {
  EXPECT_EQ(InsertBits(0xFFFFFFFE, 1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(InsertBits(0xFFFFFFFF, 1, 0), 0xFFFFFFFEu);
  EXPECT_EQ(InsertBits(0x0, 0x0021, 1), 0x1u);
  // The mask is 0xF << 3 = 0x78, which covers the set bits of the low byte.
  EXPECT_EQ(InsertBits(0x12345678, 0x0304, 0x0), 0x12345600u);
  EXPECT_EQ(InsertBits(0x0, 0x1E04, 0xF), 0xC0000000u);  // bits past 31 dropped
  EXPECT_EQ(InsertBits(0xABCD, 0, 0), 0xABCDu);          // width 0 clears nothing
  EXPECT_EQ(InsertBits(0x0, 1, 3), 0x3u);                // value is not trimmed
}

TEST(FlagBits, ReadAndWriteExactlyTheHasValueFlagOfADataValue) {
  UA_DataValue value;
  UA_DataValue_init(&value);
  // Neighbouring flags and fields start out nonzero, so a write that reaches beyond the one flag
  // would show below.
  value.hasStatus = true;
  value.hasServerPicoseconds = true;
  value.status = 0xDEADBEEF;
  value.serverPicoseconds = 77;
  EXPECT_EQ(GetFlagBits(&value, kHasValueFlag), 0u);

  SetFlagBits(&value, kHasValueFlag, 1);
  EXPECT_TRUE(value.hasValue);
  EXPECT_EQ(GetFlagBits(&value, kHasValueFlag), 1u);
  EXPECT_TRUE(value.hasStatus);
  EXPECT_FALSE(value.hasSourceTimestamp);
  EXPECT_FALSE(value.hasServerTimestamp);
  EXPECT_FALSE(value.hasSourcePicoseconds);
  EXPECT_TRUE(value.hasServerPicoseconds);
  EXPECT_EQ(value.status, 0xDEADBEEFu);
  EXPECT_EQ(value.serverPicoseconds, 77);

  SetFlagBits(&value, kHasValueFlag, 0);
  EXPECT_FALSE(value.hasValue);
  EXPECT_TRUE(value.hasStatus);
  EXPECT_TRUE(value.hasServerPicoseconds);
}

TEST(FlagBits, SelectorBitsAddressTheOtherPresenceFlags) {
  UA_DataValue value;
  UA_DataValue_init(&value);
  value.hasStatus = true;  // bit 1
  EXPECT_EQ(GetFlagBits(&value, 0x0101), 1u);
  // hasStatus is bit 1, so the six-bit field reads 1 << 1 = 2.
  EXPECT_EQ(GetFlagBits(&value, 0x0006), 2u);  // bits 0-5 as one field
  EXPECT_EQ(GetFlagBits(&value, 0), 0u);
}
