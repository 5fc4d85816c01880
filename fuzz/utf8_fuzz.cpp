// UTF-8 validation on arbitrary bytes, against a decoder that checks the code
// points themselves (overlong, surrogate, above U+10FFFF) instead of byte ranges.
#include <cstring>
#include <vector>

#include "core/utf8.hpp"
#include "fuzz/fuzz_target.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The length of the well-formed sequence at p, by decoding it; 0 when none.
uint64_t decoded_length(const uint8_t* p, uint64_t remaining) {
  uint8_t lead = p[0];
  uint64_t n;
  uint32_t cp;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    n = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  if (remaining < n) return 0;
  for (uint64_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < smallest[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return n;
}

}  // namespace

VARNHOLT_FUZZ_TARGET(utf8) {
  std::vector<uint8_t> block(size + 1, 0);
  if (size) std::memcpy(block.data(), data, size);
  vh::Memory m(block.data(), size);  // the range ends exactly at the memory's end
  bool expected = true;
  for (uint64_t at = 0; at < size;) {
    uint64_t n = decoded_length(data + at, size - at);
    check(vh::utf8_valid_sequence_at(m, at, size - at) == n);
    if (n == 0) {
      expected = false;
      break;
    }
    at += n;
  }
  check(vh::utf8_is_well_formed(m, 0, size) == (expected ? 1u : 0u));
  return 0;
}
