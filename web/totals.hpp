// The totals pages add up from the rows they read (the fees on open cards,
// the promised and paid cash and the points of every account) and the one
// they take from two totals (what was earned, less the fees).
//
// A total is held at the largest (or the smallest) 64-bit number rather than
// passing it, as the statements hold their own sums: the rows a page adds
// are themselves sums over whole tables, and a database can hold values
// above what the forms take (an earlier build stored them), so a total of a
// page's rows can pass the 64-bit range. Held at its end, it is still a
// figure the page shows; an overflow would be no figure at all.
#pragma once

#include <cstdint>
#include <limits>

namespace vh::web {

// a + b, held at the 64-bit bounds.
inline int64_t total_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// a - b, held at the 64-bit bounds.
inline int64_t total_less(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace vh::web
