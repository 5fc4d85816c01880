// The fixed-capacity byte buffer and the byte span.
//
// A ByteBuffer record is three little-endian words at an 8-byte-aligned place
// in the working memory: data (offset of the area), capacity, length. It never
// grows; every append writes all of its bytes or none and reports which
// through a one-byte status at a caller-given offset (1 done, 0 refused).
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

inline constexpr uint64_t kByteBufferRecordSize = 24;
inline constexpr uint64_t kByteSpanRecordSize = 16;

// A typed view over a ByteBuffer record.
class ByteBufferView {
 public:
  ByteBufferView(const Memory& m, uint64_t record) : m_(m), at_(record) {
    m_.bytes(at_, kByteBufferRecordSize);
  }
  uint64_t data() const { return m_.load_u64(at_); }
  uint64_t capacity() const { return m_.load_u64(at_ + 8); }
  uint64_t length() const { return m_.load_u64(at_ + 16); }
  void set_data(uint64_t v) const { m_.store_u64(at_, v); }
  void set_capacity(uint64_t v) const { m_.store_u64(at_ + 8, v); }
  void set_length(uint64_t v) const { m_.store_u64(at_ + 16, v); }
  // capacity - length, never below zero even for a record someone corrupted.
  uint64_t remaining() const {
    uint64_t c = capacity(), l = length();
    return l < c ? c - l : 0;
  }

 private:
  const Memory& m_;
  uint64_t at_;
};

// A typed view over a ByteSpan record: offset and length of bytes owned elsewhere.
class ByteSpanView {
 public:
  ByteSpanView(const Memory& m, uint64_t record) : m_(m), at_(record) {
    m_.bytes(at_, kByteSpanRecordSize);
  }
  uint64_t offset() const { return m_.load_u64(at_); }
  uint64_t length() const { return m_.load_u64(at_ + 8); }
  void set(uint64_t offset, uint64_t length) const {
    m_.store_u64(at_, offset);
    m_.store_u64(at_ + 8, length);
  }

 private:
  const Memory& m_;
  uint64_t at_;
};

uint64_t buffer_init(const Memory& m, uint64_t buf, uint64_t begin, uint64_t end);
uint64_t buffer_init_with_capacity(const Memory& m, uint64_t buf, uint64_t data,
                                   uint64_t capacity);
uint64_t buffer_data(const Memory& m, uint64_t buf);
uint64_t buffer_capacity(const Memory& m, uint64_t buf);
uint64_t buffer_length(const Memory& m, uint64_t buf);
uint64_t buffer_set_length(const Memory& m, uint64_t buf, uint64_t n);
uint64_t buffer_remaining(const Memory& m, uint64_t buf);
uint64_t buffer_has_room(const Memory& m, uint64_t buf, uint64_t n, uint64_t ok);
uint64_t buffer_push_byte(const Memory& m, uint64_t buf, uint8_t byte, uint64_t ok);
uint64_t buffer_append(const Memory& m, uint64_t buf, uint64_t src, uint64_t n, uint64_t ok);
uint64_t buffer_append_int(const Memory& m, uint64_t buf, int64_t value, uint64_t base,
                           uint64_t ok);
uint64_t buffer_append_le(const Memory& m, uint64_t buf, uint64_t value, uint64_t nbytes,
                          uint64_t ok);
uint8_t ok_flag_and(const Memory& m, uint64_t flag, uint64_t value);

// Appends bytes that live outside the working memory (a constant of the
// program), all or nothing, like buffer_append.
uint64_t buffer_append_raw(const Memory& m, uint64_t buf, const void* src, uint64_t n,
                           uint64_t ok);

uint64_t abs_i64(int64_t value);
uint64_t count_digits(uint64_t value, uint64_t base);
inline constexpr uint8_t hex_digit_lower(uint64_t digit) {
  return static_cast<uint8_t>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
}

}  // namespace vh
