// The Cookie request header: a strict reader into CookiePair records, the
// lookup by name, the status byte of the cookie routines and the character
// classes that the Set-Cookie builder shares.
//
// A header is accepted or refused whole; a refused header yields no cookies.
// A CookiePair is four little-endian words, the name and the value as
// ByteSpans pointing into the header text (nothing is copied): pair i is span
// 2i (name) and span 2i+1 (value) of the caller's array.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

inline constexpr uint64_t kCookiePairRecordSize = 32;

// The status byte of the cookie routines.
enum class CookieStatus : uint8_t {
  kOk = 1,
  // A byte above 0x7F, an empty piece, a piece without "=", a name that is not
  // a token or a value that is not a cookie-value.
  kInvalid = 2,
  // More cookies than pairs, no room in the output, or input overlapping it.
  kCapacityExceeded = 3,
  // 4 is reserved and never produced.
  kControlCharacter = 5,
};

// Character classes.
inline constexpr bool cookie_is_ctl(uint8_t b) { return b < 0x20 || b == 0x7F; }
inline constexpr bool cookie_is_ows(uint8_t b) { return b == ' ' || b == '\t'; }
// The tchar set: visible ASCII except the delimiters "(),/:;<=>?@[\]{} and DQUOTE.
inline constexpr bool cookie_is_token_char(uint8_t b) {
  if (b < 0x21 || b > 0x7E) return false;
  switch (b) {
    case '"': case '(': case ')': case ',': case '/': case ':': case ';': case '<':
    case '=': case '>': case '?': case '@': case '[': case '\\': case ']': case '{':
    case '}':
      return false;
    default:
      return true;
  }
}
// Visible ASCII except DQUOTE, comma, semicolon and backslash.
inline constexpr bool cookie_is_octet(uint8_t b) {
  return b >= 0x21 && b <= 0x7E && b != '"' && b != ',' && b != ';' && b != '\\';
}
// What an attribute value of a Set-Cookie line may hold: SP to "~" except ";".
inline constexpr bool cookie_is_attr_value_char(uint8_t b) {
  return b >= 0x20 && b <= 0x7E && b != ';';
}

// Range tests over raw bytes that the caller has already range-checked.
bool cookie_raw_has_ctl(const uint8_t* p, uint64_t len);
bool cookie_raw_has_non_ascii(const uint8_t* p, uint64_t len);
bool cookie_raw_is_token(const uint8_t* p, uint64_t len);
bool cookie_raw_is_value(const uint8_t* p, uint64_t len);

// The same tests on ranges of the working memory, 1 or 0.
uint8_t cookie_has_ctl(const Memory& m, uint64_t ptr, uint64_t len);
uint8_t cookie_has_non_ascii(const Memory& m, uint64_t ptr, uint64_t len);
uint8_t cookie_is_token(const Memory& m, uint64_t ptr, uint64_t len);
uint8_t cookie_is_value(const Memory& m, uint64_t ptr, uint64_t len);

// Trimming of SP/HT at both ends: the start moves past the leading ones, the
// length drops both; an all-SP/HT range trims to length 0.
uint64_t cookie_trim_start(const Memory& m, uint64_t ptr, uint64_t len);
uint64_t cookie_trim_length(const Memory& m, uint64_t ptr, uint64_t len);

// Reads a Cookie header value into pairs; answers the number of pairs stored,
// 0 whenever the status written at status_out is not ok. A pairs array
// (capacity pairs) that overlaps the text is refused as capacity exceeded.
uint64_t parse_cookie_header(const Memory& m, uint64_t text, uint64_t len, uint64_t pairs,
                             uint64_t capacity, uint64_t status_out);
// One piece between semicolons into pair index. scratch is one byte the
// routine may use while it works.
CookieStatus parse_cookie_pair(const Memory& m, uint64_t pairs, uint64_t index,
                               uint64_t capacity, uint64_t piece, uint64_t piece_len,
                               uint64_t scratch);
// Index of the first of count pairs whose name is exactly name (case-sensitive),
// found 1; count and found 0 when none matches.
uint64_t find_cookie(const Memory& m, uint64_t pairs, uint64_t count, uint64_t name,
                     uint64_t name_len, uint64_t found_out);

uint64_t cookie_name_ptr(const Memory& m, uint64_t pairs, uint64_t i);
uint64_t cookie_name_len(const Memory& m, uint64_t pairs, uint64_t i);
uint64_t cookie_value_ptr(const Memory& m, uint64_t pairs, uint64_t i);
uint64_t cookie_value_len(const Memory& m, uint64_t pairs, uint64_t i);

}  // namespace vh
