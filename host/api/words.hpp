// The words of every record that crosses a boundary (the host channels, the
// request exchange, the service calls): little-endian 64-bit integers, each
// byte field zero-filled to a multiple of 8. These read and write one word at
// a raw pointer into a range already checked.
#pragma once

#include <cstdint>

namespace vh {

inline uint64_t load_le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

inline void store_le64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A byte field's length with its zero fill, up to the next multiple of 8.
constexpr uint64_t round_up8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

}  // namespace vh
