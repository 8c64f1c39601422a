// A zero-based array of bytes: one frame, or the bytes of one received burst.
#pragma once

#include <cstdint>
#include <vector>

namespace td {
using ByteFrame = std::vector<std::uint8_t>;
}  // namespace td
