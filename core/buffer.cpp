#include "core/buffer.hpp"

#include <cstring>

#include "core/bytes.hpp"

namespace vh {

uint64_t buffer_init(const Memory& m, uint64_t buf, uint64_t begin, uint64_t end) {
  return buffer_init_with_capacity(m, buf, begin, end > begin ? end - begin : 0);
}

uint64_t buffer_init_with_capacity(const Memory& m, uint64_t buf, uint64_t data,
                                   uint64_t capacity) {
  ByteBufferView b(m, buf);
  m.fill(data, capacity, 0);
  b.set_data(data);
  b.set_capacity(capacity);
  b.set_length(0);
  return buf;
}

uint64_t buffer_data(const Memory& m, uint64_t buf) { return ByteBufferView(m, buf).data(); }
uint64_t buffer_capacity(const Memory& m, uint64_t buf) {
  return ByteBufferView(m, buf).capacity();
}
uint64_t buffer_length(const Memory& m, uint64_t buf) { return ByteBufferView(m, buf).length(); }

uint64_t buffer_set_length(const Memory& m, uint64_t buf, uint64_t n) {
  ByteBufferView(m, buf).set_length(n);
  return n;
}

uint64_t buffer_remaining(const Memory& m, uint64_t buf) {
  return ByteBufferView(m, buf).remaining();
}

uint64_t buffer_has_room(const Memory& m, uint64_t buf, uint64_t n, uint64_t ok) {
  uint8_t room = n <= ByteBufferView(m, buf).remaining() ? 1 : 0;
  m.store_u8(ok, room);
  return room;
}

uint64_t buffer_push_byte(const Memory& m, uint64_t buf, uint8_t byte, uint64_t ok) {
  ByteBufferView b(m, buf);
  uint64_t len = b.length();
  if (b.remaining() < 1) {
    m.store_u8(ok, 0);
    return len;
  }
  m.store_u8(b.data() + len, byte);
  b.set_length(len + 1);
  m.store_u8(ok, 1);
  return len + 1;
}

uint64_t buffer_append(const Memory& m, uint64_t buf, uint64_t src, uint64_t n, uint64_t ok) {
  ByteBufferView b(m, buf);
  uint64_t len = b.length();
  uint8_t* okp = m.bytes(ok, 1);
  if (n > b.remaining()) {
    *okp = 0;
    return len;
  }
  m.move(b.data() + len, src, n);
  b.set_length(len + n);
  *okp = 1;
  return len + n;
}

uint64_t buffer_append_raw(const Memory& m, uint64_t buf, const void* src, uint64_t n,
                           uint64_t ok) {
  ByteBufferView b(m, buf);
  uint64_t len = b.length();
  uint8_t* okp = m.bytes(ok, 1);
  if (n > b.remaining()) {
    *okp = 0;
    return len;
  }
  m.copy_in(b.data() + len, src, n);
  b.set_length(len + n);
  *okp = 1;
  return len + n;
}

uint64_t abs_i64(int64_t value) {
  // Negating in unsigned arithmetic keeps the most negative value itself.
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

uint64_t count_digits(uint64_t value, uint64_t base) {
  uint64_t digits = 1;
  while (value >= base) {
    value = checked_div(value, base);
    ++digits;
  }
  return digits;
}

uint64_t buffer_append_int(const Memory& m, uint64_t buf, int64_t value, uint64_t base,
                           uint64_t ok) {
  ByteBufferView b(m, buf);
  uint64_t len = b.length();
  uint8_t* okp = m.bytes(ok, 1);
  if (base != 10 && base != 16) {
    *okp = 0;
    return len;
  }
  bool negative = base == 10 && value < 0;
  uint64_t magnitude = negative ? abs_i64(value) : static_cast<uint64_t>(value);
  uint64_t digits = count_digits(magnitude, base);
  uint64_t need = digits + (negative ? 1 : 0);
  if (need > b.remaining()) {
    *okp = 0;
    return len;
  }
  uint8_t* out = m.bytes(b.data() + len, need);
  uint64_t i = 0;
  if (negative) out[i++] = '-';
  uint64_t first_digit = i;
  do {
    out[i++] = hex_digit_lower(magnitude % base);
    magnitude /= base;
  } while (magnitude != 0);
  bytes_reverse(m, b.data() + len + first_digit, digits);
  b.set_length(len + need);
  *okp = 1;
  return len + need;
}

uint64_t buffer_append_le(const Memory& m, uint64_t buf, uint64_t value, uint64_t nbytes,
                          uint64_t ok) {
  ByteBufferView b(m, buf);
  uint64_t len = b.length();
  if (nbytes > b.remaining()) {
    m.store_u8(ok, 0);
    return nbytes;
  }
  uint8_t* out = m.bytes(b.data() + len, nbytes);
  for (uint64_t i = 0; i < nbytes; ++i) {
    out[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
  b.set_length(len + nbytes);
  return nbytes;
}

uint8_t ok_flag_and(const Memory& m, uint64_t flag, uint64_t value) {
  uint8_t v = static_cast<uint8_t>(m.load_u8(flag) & value & 0xFF);
  m.store_u8(flag, v);
  return v;
}

}  // namespace vh
