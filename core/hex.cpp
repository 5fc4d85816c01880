/*
 * Validates, encodes and decodes hexadecimal text in the working memory; the encoder and decoder
 * check lengths, capacity and the overlap of source and output before writing anything, then hand
 * the bytes to the raw helpers.
 */
#include "core/hex.hpp"

#include "core/ranges.hpp"

namespace vh {

uint8_t hex_is_valid(const Memory& m, uint64_t text, int64_t length) {
  // Odd lengths are refused before any byte is read, so a lone trailing digit never counts as
  // valid.
  if (length < 0 || length % 2 != 0) return 0;
  const uint8_t* p = m.bytes(text, static_cast<uint64_t>(length));
  for (int64_t i = 0; i < length; ++i)
    if (!hex_is_digit(p[i])) return 0;
  return 1;
}

int64_t hex_encode_lower(const Memory& m, uint64_t bytes, int64_t length, uint64_t output,
                         int64_t capacity, uint64_t status) {
  uint8_t* ok = m.bytes(status, 1);
  // Dividing the capacity avoids forming 2 * length for the bound: capacity 7 holds 3 bytes, so
  // length 4 is refused.
  if (length < 0 || capacity < 0 || capacity / 2 < length ||
      ranges_overlap(bytes, static_cast<uint64_t>(length), output,
                     2 * static_cast<uint64_t>(length))) {
    *ok = 0;
    return 0;
  }
  uint64_t n = static_cast<uint64_t>(length);
  raw_hex_encode_lower(m.bytes(bytes, n), n, m.bytes(output, 2 * n));
  *ok = 1;
  return 2 * length;
}

int64_t hex_decode(const Memory& m, uint64_t text, int64_t length, uint64_t output,
                   int64_t capacity, uint64_t status) {
  uint8_t* ok = m.bytes(status, 1);
  int64_t n = length / 2;
  if (length < 0 || length % 2 != 0 || capacity < n ||
      ranges_overlap(text, static_cast<uint64_t>(length), output, static_cast<uint64_t>(n)) ||
      !hex_is_valid(m, text, length)) {
    *ok = 0;
    return 0;
  }
  const uint8_t* in = m.bytes(text, static_cast<uint64_t>(length));
  uint8_t* out = m.bytes(output, static_cast<uint64_t>(n));
  // Each pair is high digit first: "aF" gives 10 * 16 + 15 = 175.
  for (int64_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(hex_digit_value(in[2 * i]) * 16 + hex_digit_value(in[2 * i + 1]));
  *ok = 1;
  return n;
}

}  // namespace vh
