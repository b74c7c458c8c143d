/*
 * Steps through header and body in turn, keeping its place in the members between calls, so a
 * header split over two receives is still joined; once a bad length sets lost_, later calls return
 * all their bytes.
 */
#include "server/request_chunks.h"

#include <algorithm>

std::size_t ChunkBoundaries::UpToFirstEnd(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && !lost_) {
    if (headerSeen_ < kHeaderBytes) {
      const std::size_t take = std::min(kHeaderBytes - headerSeen_, bytes.size() - at);
      std::copy_n(bytes.data() + at, take, header_ + headerSeen_);
      headerSeen_ += take;
      at += take;
      if (headerSeen_ < kHeaderBytes) break;
      std::uint32_t length = 0;
      // Length bytes 20 00 00 00 (hex), taken from the last down, give 32, so 24 body bytes
      // follow.
      for (std::size_t byte = kHeaderBytes; byte-- > 4;) length = (length << 8) | header_[byte];
      if (length < kHeaderBytes) {
        lost_ = true;
        break;
      }
      bodyLeft_ = length - kHeaderBytes;
    }
    const std::size_t take = std::min(bodyLeft_, bytes.size() - at);
    bodyLeft_ -= take;
    at += take;
    if (bodyLeft_ == 0) {
      headerSeen_ = 0;
      return at;
    }
  }
  return bytes.size();
}
