#include "core/http_response.hpp"

#include <cstring>

#include "core/buffer.hpp"
#include "core/http_message.hpp"

namespace vh {
namespace {

using W = HttpMessageView::Word;

constexpr char kStatusLinePrefix[] = "HTTP/1.1 ";
constexpr uint64_t kStatusLinePrefixLength = sizeof kStatusLinePrefix - 1;
constexpr uint64_t kStatusDigits = 3;
// Per header line: ":", SP and CR LF around the name and value.
constexpr uint64_t kHeaderLineFraming = 4;
// "HTTP/1.1 ", three digits, SP, CR LF after the status line, CR LF at the end.
constexpr uint64_t kHeadFraming = kStatusLinePrefixLength + kStatusDigits + 1 + 2 + 2;
static_assert(kHeadFraming == 17);

uint8_t* put_raw(uint8_t* at, const void* src, uint64_t n) {
  if (n) std::memcpy(at, src, n);
  return at + n;
}

uint8_t* put_crlf(uint8_t* at) {
  at[0] = '\r';
  at[1] = '\n';
  return at + 2;
}

}  // namespace

uint64_t http_message_add_header(const Memory& m, uint64_t msg, uint64_t name, uint64_t name_len,
                                 uint64_t value, uint64_t value_len, uint64_t ok_out) {
  HttpMessageView v(m, msg);
  uint64_t count = v.get(W::kHeaderCount);
  if (count >= v.get(W::kHeaderCapacity)) {
    m.store_u8(ok_out, 0);
    return count;
  }
  span_array_set(m, v.slots(), 2 * count, name, name_len);
  span_array_set(m, v.slots(), 2 * count + 1, value, value_len);
  v.set(W::kHeaderCount, count + 1);
  m.store_u8(ok_out, 1);
  return count;
}

uint64_t decimal_digit_count(uint64_t value) { return count_digits(value, 10); }

uint64_t decimal_write(const Memory& m, uint64_t value, uint64_t dst, uint64_t cap, uint64_t ok_out) {
  uint64_t digits = decimal_digit_count(value);
  if (digits > cap) {
    m.store_u8(ok_out, 0);
    return 0;
  }
  uint8_t* out = m.bytes(dst, digits);
  for (uint64_t i = digits; i > 0; --i) {
    out[i - 1] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
  m.store_u8(ok_out, 1);
  return digits;
}

uint64_t http_headers_valid(const Memory& m, uint64_t slots, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t name_len = span_array_length(m, slots, 2 * i);
    uint64_t value_len = span_array_length(m, slots, 2 * i + 1);
    if (name_len == 0) return 0;
    if (!raw_all_visible(m.bytes(span_array_address(m, slots, 2 * i), name_len), name_len)) return 0;
    if (!raw_all_value_chars(m.bytes(span_array_address(m, slots, 2 * i + 1), value_len), value_len))
      return 0;
  }
  return 1;
}

uint64_t http_header_lines_size(const Memory& m, uint64_t slots, uint64_t count) {
  uint64_t size = 0;
  for (uint64_t i = 0; i < count; ++i)
    size += span_array_length(m, slots, 2 * i) + span_array_length(m, slots, 2 * i + 1) +
            kHeaderLineFraming;
  return size;
}

uint64_t http_write_header_lines(const Memory& m, uint64_t slots, uint64_t count, uint64_t dst,
                                 uint64_t cap, uint64_t ok_out) {
  if (!http_headers_valid(m, slots, count)) {
    m.store_u8(ok_out, 0);
    return 0;
  }
  uint64_t size = http_header_lines_size(m, slots, count);
  if (size > cap) {
    m.store_u8(ok_out, 0);
    return 0;
  }
  uint8_t* at = m.bytes(dst, size);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t name_len = span_array_length(m, slots, 2 * i);
    uint64_t value_len = span_array_length(m, slots, 2 * i + 1);
    at = put_raw(at, m.bytes(span_array_address(m, slots, 2 * i), name_len), name_len);
    *at++ = ':';
    *at++ = ' ';
    at = put_raw(at, m.bytes(span_array_address(m, slots, 2 * i + 1), value_len), value_len);
    at = put_crlf(at);
  }
  m.store_u8(ok_out, 1);
  return size;
}

uint64_t http_write_response_head(const Memory& m, uint64_t msg, uint64_t status, uint64_t reason,
                                  uint64_t reason_len, uint64_t out, uint64_t out_cap,
                                  uint64_t ok_out) {
  HttpMessageView v(m, msg);
  const uint64_t slots = v.slots();
  const uint64_t count = v.get(W::kHeaderCount);
  const uint8_t* reason_bytes = m.bytes(reason, reason_len);
  // Every check runs before the first byte is written.
  bool acceptable = status >= kHttpStatusMin && status <= kHttpStatusMax &&
                    raw_all_value_chars(reason_bytes, reason_len) &&
                    http_headers_valid(m, slots, count) == 1;
  uint64_t size = 0;
  if (acceptable) {
    size = reason_len + http_header_lines_size(m, slots, count) + kHeadFraming;
    acceptable = out_cap >= size;
  }
  if (!acceptable) {
    m.store_u8(ok_out, 0);
    return 0;
  }
  uint8_t* const head = m.bytes(out, size);
  uint8_t* at = put_raw(head, kStatusLinePrefix, kStatusLinePrefixLength);
  uint64_t digit_at = out + kStatusLinePrefixLength;
  at += decimal_write(m, status, digit_at, kStatusDigits, v.scratch());
  *at++ = ' ';
  at = put_raw(at, reason_bytes, reason_len);
  at = put_crlf(at);
  uint64_t lines_at = out + static_cast<uint64_t>(at - head);
  at += http_write_header_lines(m, slots, count, lines_at, size - (lines_at - out), v.scratch());
  put_crlf(at);
  m.store_u8(ok_out, 1);
  return size;
}

}  // namespace vh
