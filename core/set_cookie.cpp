#include "core/set_cookie.hpp"

#include <string_view>

#include "core/buffer.hpp"
#include "core/http_response.hpp"
#include "core/ranges.hpp"

namespace vh {
namespace {

constexpr std::string_view kAttributeNames[] = {
    "", "Expires", "Max-Age", "Domain", "Path", "SameSite", "Secure", "HttpOnly"};
constexpr uint64_t kFirstAttribute = static_cast<uint64_t>(CookieAttribute::kExpires);
constexpr uint64_t kLastAttribute = static_cast<uint64_t>(CookieAttribute::kHttpOnly);
static_assert(std::size(kAttributeNames) == kLastAttribute + 1);

constexpr std::string_view kPieceSeparator = "; ";
constexpr std::string_view kMaxAgePrefix = "; Max-Age=";
static_assert(kMaxAgePrefix.size() == kMaxAgePrefixLength);

bool attribute_takes_value(uint64_t attribute) {
  return attribute < static_cast<uint64_t>(CookieAttribute::kSecure);
}

bool raw_all_attr_value_chars(const uint8_t* p, uint64_t len) {
  for (uint64_t i = 0; i < len; ++i)
    if (!cookie_is_attr_value_char(p[i])) return false;
  return true;
}

uint8_t* put_raw(uint8_t* at, std::string_view text) {
  for (char c : text) *at++ = static_cast<uint8_t>(c);
  return at;
}

uint64_t report(const Memory& m, uint64_t status_out, CookieStatus status, uint64_t result) {
  m.store_u8(status_out, static_cast<uint8_t>(status));
  return result;
}

}  // namespace

uint64_t set_cookie_begin(const Memory& m, uint64_t name, uint64_t name_len, uint64_t value,
                          uint64_t value_len, uint64_t out, uint64_t out_cap, uint64_t status_out) {
  const uint8_t* n = m.bytes(name, name_len);
  const uint8_t* v = m.bytes(value, value_len);
  m.bytes(status_out, 1);
  if (cookie_raw_has_ctl(n, name_len) || cookie_raw_has_ctl(v, value_len))
    return report(m, status_out, CookieStatus::kControlCharacter, 0);
  if (!cookie_raw_is_token(n, name_len) || !cookie_raw_is_value(v, value_len))
    return report(m, status_out, CookieStatus::kInvalid, 0);
  // Both lengths lie inside the memory, so the sum cannot wrap.
  const uint64_t size = name_len + 1 + value_len;
  if (ranges_overlap(name, name_len, out, out_cap) || ranges_overlap(value, value_len, out, out_cap) ||
      out_cap < size)
    return report(m, status_out, CookieStatus::kCapacityExceeded, 0);

  uint8_t* o = m.bytes(out, size);
  m.move(out, name, name_len);
  o[name_len] = '=';
  m.move(out + name_len + 1, value, value_len);
  return report(m, status_out, CookieStatus::kOk, size);
}

uint64_t set_cookie_add_attr_text(const Memory& m, uint64_t out, uint64_t cur_len,
                                  uint64_t out_cap, uint64_t attribute, uint64_t value,
                                  uint64_t value_len, uint64_t status_out) {
  const uint8_t* v = m.bytes(value, value_len);
  m.bytes(status_out, 1);
  if (cur_len == 0 || attribute < kFirstAttribute || attribute > kLastAttribute)
    return report(m, status_out, CookieStatus::kInvalid, cur_len);
  if (cookie_raw_has_ctl(v, value_len))
    return report(m, status_out, CookieStatus::kControlCharacter, cur_len);
  const bool with_value = attribute_takes_value(attribute);
  if (with_value ? !raw_all_attr_value_chars(v, value_len) : value_len != 0)
    return report(m, status_out, CookieStatus::kInvalid, cur_len);

  const std::string_view name = kAttributeNames[attribute];
  const uint64_t piece = kPieceSeparator.size() + name.size() + (with_value ? 1 + value_len : 0);
  if (ranges_overlap(value, value_len, out, out_cap) || out_cap < piece ||
      out_cap - piece < cur_len)
    return report(m, status_out, CookieStatus::kCapacityExceeded, cur_len);

  uint8_t* o = put_raw(put_raw(m.bytes(out + cur_len, piece), kPieceSeparator), name);
  if (with_value) {
    *o = '=';
    m.move(out + cur_len + piece - value_len, value, value_len);
  }
  return report(m, status_out, CookieStatus::kOk, cur_len + piece);
}

uint64_t set_cookie_add_max_age(const Memory& m, uint64_t out, uint64_t cur_len, uint64_t out_cap,
                                int64_t seconds, uint64_t status_out) {
  m.bytes(status_out, 1);
  if (cur_len == 0) return report(m, status_out, CookieStatus::kInvalid, cur_len);
  const uint64_t piece = kMaxAgePrefixLength + decimal_i64_length(seconds);
  if (out_cap < piece || out_cap - piece < cur_len)
    return report(m, status_out, CookieStatus::kCapacityExceeded, cur_len);

  const uint64_t at = out + cur_len;
  put_raw(m.bytes(at, piece), kMaxAgePrefix);
  write_decimal_i64(m, seconds, at + kMaxAgePrefixLength, piece - kMaxAgePrefixLength, status_out);
  return report(m, status_out, CookieStatus::kOk, cur_len + piece);
}

uint64_t decimal_i64_length(int64_t value) {
  // The magnitude of the smallest value is taken as the unsigned 2^63.
  return decimal_digit_count(abs_i64(value)) + (value < 0 ? 1 : 0);
}

uint64_t write_decimal_i64(const Memory& m, int64_t value, uint64_t dst, uint64_t cap,
                           uint64_t ok_out) {
  m.bytes(ok_out, 1);
  if (decimal_i64_length(value) > cap) {
    m.store_u8(ok_out, 0);
    return 0;
  }
  if (value >= 0) return decimal_write(m, static_cast<uint64_t>(value), dst, cap, ok_out);
  m.store_u8(dst, '-');
  return 1 + decimal_write(m, abs_i64(value), dst + 1, cap - 1, ok_out);
}

}  // namespace vh
