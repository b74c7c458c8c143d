// Where the chunks of OPC UA's TCP messages end in the bytes a connection
// receives: each chunk begins with a header of eight bytes, the last four
// its length (little-endian, the header included). Bytes that come in any
// pieces are followed through, so that the server can be handed one
// request's chunk at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class ChunkBoundaries {
 public:
  // How many of `bytes`, which follow those seen so far, belong to chunks
  // that end within them: up to and including the end of the first chunk
  // that ends there, or all of them when none does. A length the header
  // cannot mean (shorter than the header) is passed over: the bytes from
  // there on belong to no chunk we can tell, and are all handed on, for
  // the stack to refuse.
  std::size_t UpToFirstEnd(std::string_view bytes);

 private:
  static constexpr std::size_t kHeaderBytes = 8;
  std::uint8_t header_[kHeaderBytes] = {};
  std::size_t headerSeen_ = 0;
  std::size_t bodyLeft_ = 0;
  bool lost_ = false;
};
