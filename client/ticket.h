// The number an asynchronous request is sent with and its reply comes back
// with, by which the sender matches the two.
#pragma once

#include <cstdint>

using Ticket = std::uint64_t;
