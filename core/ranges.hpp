// The overlap test that every writer of the core library applies to its input
// and output ranges before it writes anything.
#pragma once

#include <cstdint>

namespace vh {

// 1 when both ranges are non-empty and each starts before the other ends
// (a < b + b_len and b < a + a_len, unsigned), else 0. Computed without
// forming either end, so ranges near the top of the address space cannot
// wrap around into a false answer.
uint8_t ranges_overlap(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len);

}  // namespace vh
