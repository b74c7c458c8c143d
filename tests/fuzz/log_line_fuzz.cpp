// Fuzz target: the stack's log line as the console shows it. The first bytes
// choose the level, category, colours and time; the rest is the message.
// Checks that the line is well-formed UTF-8 ending in its one line feed, that
// its only control bytes are the level's own colour sequences and the tab
// before the message, that the message holds no control character, line or
// paragraph separator or bidirectional formatting character but the tab, and
// that a message already free of them comes out unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stack/log_line.h"
#include "strict_utf8.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  template <typename Value>
  Value Take() {
    Value value{};
    const std::size_t n = size_ < sizeof value ? size_ : sizeof value;
    std::memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }
  std::string Rest() const { return std::string(reinterpret_cast<const char*>(data_), size_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

const char* const kColourSequences[] = {"\x1B[32m", "\x1B[33m", "\x1B[31m", "\x1B[35m", "\x1B[0m"};

// The part before the message, with the colour sequences taken out: printable
// ASCII and the closing tab only.
void RequirePlainHead(std::string head, bool colours) {
  if (colours) {
    for (const char* sequence : kColourSequences) {
      const std::size_t at = head.find(sequence);
      if (at != std::string::npos) head.erase(at, std::strlen(sequence));
    }
  }
  Require(!head.empty() && head.back() == '\t');
  head.pop_back();
  for (const char c : head) Require(c >= 0x20 && c < 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  const int level = input.Take<std::int16_t>();
  const int category = input.Take<std::int8_t>();
  const bool colours = (input.Take<std::uint8_t>() & 1) != 0;
  LogTime time{};
  time.year = input.Take<std::int16_t>();
  time.month = input.Take<std::uint16_t>();
  time.day = input.Take<std::uint16_t>();
  time.hour = input.Take<std::uint16_t>();
  time.minute = input.Take<std::uint16_t>();
  time.second = input.Take<std::uint16_t>();
  time.millisecond = input.Take<std::uint16_t>();
  time.utcOffsetSeconds = input.Take<std::int32_t>();
  const std::string message = input.Rest();

  const std::string line =
      LogLine(level, category, time, message, colours ? LevelColours::kAnsi : LevelColours::kNone);
  std::u32string decoded;
  Require(CodePoints(line, decoded));
  Require(line.back() == '\n' && line.find('\n') == line.size() - 1);
  const std::size_t tab = line.find('\t');
  Require(tab != std::string::npos);
  RequirePlainHead(line.substr(0, tab + 1), colours);

  const std::string shown = line.substr(tab + 1, line.size() - tab - 2);
  std::u32string shownCodePoints;
  Require(CodePoints(shown, shownCodePoints));
  for (const char32_t c : shownCodePoints) Require(c == U'\t' || !IsBanned(c));

  std::u32string original;
  bool clean = CodePoints(message, original);
  for (const char32_t c : original) clean = clean && (c == U'\t' || !IsBanned(c));
  if (clean) Require(shown == message);
  return 0;
}
