// Byte searches, in-place reversal and the ASCII tests used by every parser.
// Ranges are (offset, length) in the working memory; a range of length 0 is
// legal everywhere. found_out is the offset of one byte that receives 1 or 0.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

uint64_t bytes_find_byte(const Memory& m, uint64_t ptr, uint64_t len, uint8_t byte,
                         uint64_t found_out);
uint64_t bytes_find_subrange(const Memory& m, uint64_t hay, uint64_t hay_len, uint64_t needle,
                             uint64_t needle_len, uint64_t found_out);
uint64_t bytes_reverse(const Memory& m, uint64_t ptr, uint64_t len);

inline constexpr uint8_t ascii_is_upper(uint8_t b) { return b >= 'A' && b <= 'Z'; }
inline constexpr uint8_t ascii_is_digit(uint8_t b) { return b >= '0' && b <= '9'; }
inline constexpr uint8_t ascii_to_lower(uint8_t b) {
  return ascii_is_upper(b) ? static_cast<uint8_t>(b + 32) : b;
}

// Names only, never secrets: stops at the first differing pair.
uint8_t bytes_equal_ignore_case(const Memory& m, uint64_t a, uint64_t a_len, uint64_t b,
                                uint64_t b_len);

// The same searches over raw bytes that a caller has already range-checked.
uint64_t raw_find_byte(const uint8_t* p, uint64_t len, uint8_t byte, bool* found);
uint64_t raw_find_subrange(const uint8_t* hay, uint64_t hay_len, const uint8_t* needle,
                           uint64_t needle_len, bool* found);
bool raw_equal_ignore_case(const uint8_t* a, uint64_t a_len, const uint8_t* b, uint64_t b_len);

}  // namespace vh
