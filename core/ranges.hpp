// The overlap test that every writer of the core library applies before it
// writes: an output range that overlaps an input range is refused like a lack
// of room.
#pragma once

#include <cstdint>

namespace vh {

// 1 when both ranges are non-empty and share at least one byte. The sums are
// taken in unsigned arithmetic; ranges reaching past 2^64 are checked against
// the memory by the caller before they are used.
inline constexpr uint8_t ranges_overlap(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len) {
  return a_len != 0 && b_len != 0 && a < b + b_len && b < a + a_len ? 1 : 0;
}

}  // namespace vh
