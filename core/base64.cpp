#include "core/base64.hpp"

#include "core/ranges.hpp"

namespace vh {
namespace {

// Validity and decoded length of a text, from one pass over its bytes.
struct Base64Shape {
  bool valid;
  uint64_t decoded;
};

Base64Shape raw_base64_shape(const uint8_t* p, uint64_t length) {
  uint64_t pads = 0, data = 0;
  uint8_t last = 0;
  for (uint64_t i = 0; i < length; ++i) {
    uint8_t v = base64_sextet_value(p[i]);
    if (v == kBase64Invalid) return {false, 0};
    if (v == kBase64Pad) {
      ++pads;
      continue;
    }
    if (pads != 0) return {false, 0};  // data after a pad
    ++data;
    last = v;
  }
  uint64_t tail = data % 4;
  if (pads > 2 || tail == 1) return {false, 0};
  if (pads != 0 && pads != (4 - tail) % 4) return {false, 0};
  // The bits below the last whole byte must be zero, so every text has one decoding.
  if (tail == 2 && (last & 0x0F) != 0) return {false, 0};
  if (tail == 3 && (last & 0x03) != 0) return {false, 0};
  uint64_t decoded = data / 4 * 3 + (tail == 0 ? 0 : tail - 1);
  return {true, decoded};
}

void raw_encode_group(uint8_t* out, uint32_t group, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) out[i] = base64_sextet_char(group >> (18 - 6 * i));
}

}  // namespace

uint8_t base64_sextet_value(uint8_t b) {
  if (b >= 'A' && b <= 'Z') return static_cast<uint8_t>(b - 'A');
  if (b >= 'a' && b <= 'z') return static_cast<uint8_t>(b - 'a' + 26);
  if (b >= '0' && b <= '9') return static_cast<uint8_t>(b - '0' + 52);
  if (b == '+' || b == '-') return 62;
  if (b == '/' || b == '_') return 63;
  if (b == '=') return kBase64Pad;
  return kBase64Invalid;
}

uint8_t base64_sextet_char(uint64_t value) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  return static_cast<uint8_t>(kAlphabet[value & 63]);
}

uint8_t base64_is_valid(const Memory& m, uint64_t text, uint64_t length) {
  return raw_base64_shape(m.bytes(text, length), length).valid ? 1 : 0;
}

uint64_t base64_decoded_length(const Memory& m, uint64_t text, uint64_t length, uint64_t status) {
  Base64Shape shape = raw_base64_shape(m.bytes(text, length), length);
  m.store_u8(status, shape.valid ? 1 : 0);
  return shape.decoded;
}

uint64_t base64_decode(const Memory& m, uint64_t text, uint64_t length, uint64_t output,
                       uint64_t capacity, uint64_t status) {
  const uint8_t* in = m.bytes(text, length);
  uint8_t* ok = m.bytes(status, 1);
  Base64Shape shape = raw_base64_shape(in, length);
  uint64_t n = shape.decoded;
  if (!shape.valid || n > capacity || ranges_overlap(text, length, output, n)) {
    *ok = 0;
    return 0;
  }
  uint8_t* out = m.bytes(output, n);
  uint32_t acc = 0;
  uint64_t chars = 0, written = 0;
  for (uint64_t i = 0; i < length; ++i) {
    uint8_t v = base64_sextet_value(in[i]);
    if (v == kBase64Pad) continue;
    acc = (acc << 6) | v;
    if (++chars % 4 == 0) {
      out[written++] = static_cast<uint8_t>(acc >> 16);
      out[written++] = static_cast<uint8_t>(acc >> 8);
      out[written++] = static_cast<uint8_t>(acc);
      acc = 0;
    }
  }
  if (chars % 4 == 2) {
    out[written++] = static_cast<uint8_t>(acc >> 4);
  } else if (chars % 4 == 3) {
    out[written++] = static_cast<uint8_t>(acc >> 10);
    out[written++] = static_cast<uint8_t>(acc >> 2);
  }
  *ok = 1;
  return n;
}

uint64_t base64_encode_group(const Memory& m, uint64_t output, uint32_t group, uint64_t n) {
  raw_encode_group(m.bytes(output, n), group, n);
  return n;
}

uint64_t base64_encode_std(const Memory& m, uint64_t bytes, uint64_t length, uint64_t output,
                           uint64_t capacity, uint64_t status) {
  const uint8_t* in = m.bytes(bytes, length);
  uint8_t* ok = m.bytes(status, 1);
  uint64_t n = base64_padded_length(length);
  if (n > capacity || ranges_overlap(bytes, length, output, n)) {
    *ok = 0;
    return 0;
  }
  uint8_t* out = m.bytes(output, n);
  uint64_t i = 0;
  for (; i + 3 <= length; i += 3, out += 4) {
    raw_encode_group(out, (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2], 4);
  }
  if (length - i == 1) {
    raw_encode_group(out, uint32_t{in[i]} << 16, 2);
    out[2] = out[3] = '=';
  } else if (length - i == 2) {
    raw_encode_group(out, (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8), 3);
    out[3] = '=';
  }
  *ok = 1;
  return n;
}

}  // namespace vh
