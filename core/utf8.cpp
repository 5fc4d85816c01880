#include "core/utf8.hpp"

namespace vh {
namespace {

constexpr uint8_t kContinuationLow = 0x80;
constexpr uint8_t kContinuationHigh = 0xBF;

// The range the second byte of a sequence must lie in, by lead byte.
struct SecondByte {
  uint8_t low, high;
};
constexpr SecondByte second_byte_range(uint8_t lead) {
  switch (lead) {
    case 0xE0: return {0xA0, 0xBF};  // no overlong three-byte form
    case 0xED: return {0x80, 0x9F};  // no surrogate
    case 0xF0: return {0x90, 0xBF};  // no overlong four-byte form
    case 0xF4: return {0x80, 0x8F};  // nothing above U+10FFFF
    default: return {kContinuationLow, kContinuationHigh};
  }
}

}  // namespace

uint64_t utf8_sequence_length(uint8_t lead) {
  if (lead <= 0x7F) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

uint64_t raw_utf8_sequence_at(const uint8_t* p, uint64_t remaining) {
  if (remaining == 0) return 0;
  uint64_t n = utf8_sequence_length(p[0]);
  if (n == 0 || remaining < n) return 0;
  if (n == 1) return 1;
  SecondByte second = second_byte_range(p[0]);
  if (p[1] < second.low || p[1] > second.high) return 0;
  for (uint64_t i = 2; i < n; ++i)
    if (p[i] < kContinuationLow || p[i] > kContinuationHigh) return 0;
  return n;
}

bool raw_utf8_is_well_formed(const uint8_t* p, uint64_t length) {
  uint64_t at = 0;
  while (at < length) {
    if (p[at] <= 0x7F) {  // the common case, without the table walk
      ++at;
      continue;
    }
    uint64_t n = raw_utf8_sequence_at(p + at, length - at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

uint64_t utf8_valid_sequence_at(const Memory& m, uint64_t text, uint64_t remaining) {
  if (remaining == 0) return 0;
  uint64_t n = utf8_sequence_length(m.load_u8(text));
  if (n == 0 || remaining < n) return 0;
  return raw_utf8_sequence_at(m.bytes(text, n), n);
}

uint64_t utf8_is_well_formed(const Memory& m, uint64_t text, uint64_t length) {
  return raw_utf8_is_well_formed(m.bytes(text, length), length) ? 1 : 0;
}

}  // namespace vh
