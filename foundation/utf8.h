// Decoding of UTF-8 byte sequences as they come from the stack.
#pragma once

#include <cstddef>
#include <string>

// Reads exactly `length` bytes as UTF-8 and returns well-formed UTF-8. Each
// ill-formed part (a maximal subpart in Unicode's terms: stray continuation
// bytes, truncated or overlong sequences, surrogates, values past U+10FFFF)
// becomes U+FFFD, and so does each control character (C0 U+0000 to U+001F,
// DEL U+007F, C1 U+0080 to U+009F), line and paragraph separator (U+2028,
// U+2029) and bidirectional embedding, override or isolate (U+202A to U+202E,
// U+2066 to U+2069): text from elsewhere can neither break a line, nor drive
// the terminal, nor reorder what it shows. Other text, right-to-left scripts
// and their marks included, stays as sent. Never reads past `length`; a
// length of 0 gives "".
std::string SanitizedUtf8(const unsigned char* bytes, std::size_t length);

// The same, written into `storage` from `at` on; returns where it ends.
// `storage` is grown as needed and never shrunk, so that storage kept between
// calls is allocated once; what lies past the end is left over.
std::size_t PutSanitizedUtf8(std::string& storage, std::size_t at, const unsigned char* bytes,
                             std::size_t length);
