// Hexadecimal text for bytes: a strict decoder that takes digits of either
// case and an encoder that writes lower-case digits, high nibble first.
// Lengths and capacities are signed; a negative one is refused. Writers write
// all or nothing and report through a one-byte status (1 written, 0 refused).
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

inline constexpr uint8_t hex_is_digit(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F') ? 1 : 0;
}
// The byte must be a hex digit; callers test it first.
inline constexpr uint8_t hex_digit_value(uint8_t b) {
  return static_cast<uint8_t>(b <= '9' ? b - '0' : (b | 0x20) - 'a' + 10);
}
inline constexpr uint8_t hex_digit_char(uint64_t nibble) {
  return static_cast<uint8_t>("0123456789abcdef"[nibble & 15]);
}
// Writes the n bytes at in as 2n lower-case digits at out, high nibble
// first; both ranges are already checked and do not overlap.
inline void raw_hex_encode_lower(const uint8_t* in, uint64_t n, uint8_t* out) {
  for (uint64_t i = 0; i < n; ++i) {
    out[2 * i] = hex_digit_char(in[i] >> 4);
    out[2 * i + 1] = hex_digit_char(in[i]);
  }
}

uint8_t hex_is_valid(const Memory& m, uint64_t text, int64_t length);
int64_t hex_encode_lower(const Memory& m, uint64_t bytes, int64_t length, uint64_t output,
                         int64_t capacity, uint64_t status);
int64_t hex_decode(const Memory& m, uint64_t text, int64_t length, uint64_t output,
                   int64_t capacity, uint64_t status);

}  // namespace vh
