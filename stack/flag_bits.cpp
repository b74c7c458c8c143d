#include "stack/flag_bits.h"

#include <cstddef>
#include <cstring>

namespace {

unsigned Width(FlagSelector selector) { return selector & 0x1Fu; }
unsigned Shift(FlagSelector selector) { return (selector >> 8) & 0x1Fu; }
std::uint32_t Mask(FlagSelector selector) {
  return Width(selector) == 0 ? 0u : (std::uint32_t{1} << Width(selector)) - 1u;
}

// The presence flags are one-bit members that follow `status`; the word that
// begins there is the flag word: the flags' byte and the record's trailing
// padding, so reading and writing all 32 bits keeps every other member intact.
constexpr std::size_t kFlagWordOffset = offsetof(UA_DataValue, status) + sizeof(UA_StatusCode);
static_assert(kFlagWordOffset + sizeof(std::uint32_t) <= sizeof(UA_DataValue),
              "the flag word must lie inside the data-value record");

}  // namespace

std::uint32_t ExtractBits(std::uint32_t word, FlagSelector selector) {
  return (word >> Shift(selector)) & Mask(selector);
}

std::uint32_t InsertBits(std::uint32_t word, FlagSelector selector, std::uint32_t value) {
  return (word & ~(Mask(selector) << Shift(selector))) | (value << Shift(selector));
}

std::uint32_t GetFlagBits(const UA_DataValue* record, FlagSelector selector) {
  std::uint32_t word = 0;
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(record) + kFlagWordOffset, sizeof word);
  return ExtractBits(word, selector);
}

void SetFlagBits(UA_DataValue* record, FlagSelector selector, std::uint32_t value) {
  unsigned char* flags = reinterpret_cast<unsigned char*>(record) + kFlagWordOffset;
  std::uint32_t word = 0;
  std::memcpy(&word, flags, sizeof word);
  word = InsertBits(word, selector, value);
  std::memcpy(flags, &word, sizeof word);
}
