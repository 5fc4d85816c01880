// The value of a Set-Cookie response header, built step by step in a caller's
// buffer: first name "=" value, then one attribute per call, each as "; " name
// or "; " name "=" value. Every step checks its input with the cookie
// character classes, checks room and overlap, writes all or nothing and
// writes a CookieStatus to status_out.
//
// The cookie text is the plain range (out, current length) inside a buffer of
// out_cap bytes; nothing else lasts between calls. Each call passes the length
// the previous one returned and reports only its own outcome, so a caller that
// needs every step to have succeeded checks the status after each step.
#pragma once

#include <cstdint>

#include "core/cookie.hpp"
#include "core/memory.hpp"

namespace vh {

enum class CookieAttribute : uint64_t {
  kExpires = 1,
  kMaxAge = 2,
  kDomain = 3,
  kPath = 4,
  kSameSite = 5,
  kSecure = 6,    // written without "=", its value must be empty
  kHttpOnly = 7,  // as Secure
};

// "; Max-Age=" before the number.
inline constexpr uint64_t kMaxAgePrefixLength = 10;

// Writes name "=" value at out; answers name_len + 1 + value_len, or 0 when
// refused (nothing written).
uint64_t set_cookie_begin(const Memory& m, uint64_t name, uint64_t name_len, uint64_t value,
                          uint64_t value_len, uint64_t out, uint64_t out_cap, uint64_t status_out);
// Appends "; " name, and "=" value for the attributes that carry one; answers
// the new length, or cur_len when refused.
uint64_t set_cookie_add_attr_text(const Memory& m, uint64_t out, uint64_t cur_len,
                                  uint64_t out_cap, uint64_t attribute, uint64_t value,
                                  uint64_t value_len, uint64_t status_out);
// Appends "; Max-Age=" and the number; answers the new length, or cur_len.
uint64_t set_cookie_add_max_age(const Memory& m, uint64_t out, uint64_t cur_len, uint64_t out_cap,
                                int64_t seconds, uint64_t status_out);

// The characters of value in decimal, a minus sign included.
uint64_t decimal_i64_length(int64_t value);
// "-" and the magnitude for a negative value, the plain digits otherwise;
// answers the characters written, or 0 with ok 0 and nothing written when
// they do not fit in cap.
uint64_t write_decimal_i64(const Memory& m, int64_t value, uint64_t dst, uint64_t cap,
                           uint64_t ok_out);

}  // namespace vh
