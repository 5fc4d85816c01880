#include "core/ranges.hpp"

namespace vh {

uint8_t ranges_overlap(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len) {
  if (a_len == 0 || b_len == 0) return 0;
  // The later range overlaps exactly when it starts inside the earlier one.
  return a >= b ? (a - b < b_len ? 1 : 0) : (b - a < a_len ? 1 : 0);
}

}  // namespace vh
