/*
 * Parses a Cookie header into CookiePair records and answers lookups over them.
 * parse_cookie_header first screens the whole text for control bytes, non-ASCII bytes and overlap
 * with the output array. It then splits the text at semicolons and hands each piece to
 * parse_cookie_pair, which trims the piece, splits it at its first "=", validates both halves and
 * writes the two spans. The spans point into the header text, so that text must stay in place
 * while the pairs are read.
 */
#include "core/cookie.hpp"

#include <cstring>

#include "core/buffer.hpp"
#include "core/bytes.hpp"
#include "core/ranges.hpp"

namespace vh {

namespace {

// The name (part 0) or value (part 1) span of pair i; a pair whose address
// would wrap is a bounds fault.
ByteSpanView pair_span(const Memory& m, uint64_t pairs, uint64_t i, uint64_t part) {
  // Keeping i at most m.size() / 32 keeps i × 32 from overflowing. The check that follows catches
  // a wrap from adding the base.
  if (i > m.size() / kCookiePairRecordSize) raise_fault(FaultCode::kBounds);
  uint64_t at = pairs + i * kCookiePairRecordSize + part * kByteSpanRecordSize;
  if (at < pairs) raise_fault(FaultCode::kBounds);
  return ByteSpanView(m, at);
}

constexpr uint64_t kNamePart = 0;
constexpr uint64_t kValuePart = 1;

// Trims SP/HT from both ends of [*start, *start + *len).
void raw_trim(const uint8_t* base, uint64_t* start, uint64_t* len) {
  // Example: "  a=1 " with start 0 and length 6 trims to start 2, length 3.
  while (*len > 0 && cookie_is_ows(base[*start])) {
    ++*start;
    --*len;
  }
  while (*len > 0 && cookie_is_ows(base[*start + *len - 1])) --*len;
}

// Bytes a pairs array of capacity pairs covers, saturated rather than wrapped.
uint64_t pairs_extent(uint64_t capacity) {
  // Saturating means a huge capacity still counts as covering everything from pairs onward, so the
  // overlap test cannot be dodged by wraparound.
  return capacity > UINT64_MAX / kCookiePairRecordSize ? UINT64_MAX
                                                       : capacity * kCookiePairRecordSize;
}

}  // namespace

bool cookie_raw_has_ctl(const uint8_t* p, uint64_t len) {
  for (uint64_t i = 0; i < len; ++i)
    if (cookie_is_ctl(p[i])) return true;
  return false;
}

bool cookie_raw_has_non_ascii(const uint8_t* p, uint64_t len) {
  for (uint64_t i = 0; i < len; ++i)
    if (p[i] > 0x7F) return true;
  return false;
}

bool cookie_raw_is_token(const uint8_t* p, uint64_t len) {
  // An empty name is refused, while an empty value passes, because its loop has nothing to reject.
  if (len == 0) return false;
  for (uint64_t i = 0; i < len; ++i)
    if (!cookie_is_token_char(p[i])) return false;
  return true;
}

bool cookie_raw_is_value(const uint8_t* p, uint64_t len) {
  // One pair of surrounding quotes is stripped before the octet test. "\"abc\"" checks abc, two
  // quotes alone make an empty value, and a lone quote fails because DQUOTE is no octet.
  if (len >= 2 && p[0] == '"' && p[len - 1] == '"') {
    ++p;
    len -= 2;
  }
  for (uint64_t i = 0; i < len; ++i)
    if (!cookie_is_octet(p[i])) return false;
  return true;
}

uint8_t cookie_has_ctl(const Memory& m, uint64_t ptr, uint64_t len) {
  return cookie_raw_has_ctl(m.bytes(ptr, len), len) ? 1 : 0;
}
uint8_t cookie_has_non_ascii(const Memory& m, uint64_t ptr, uint64_t len) {
  return cookie_raw_has_non_ascii(m.bytes(ptr, len), len) ? 1 : 0;
}
uint8_t cookie_is_token(const Memory& m, uint64_t ptr, uint64_t len) {
  return cookie_raw_is_token(m.bytes(ptr, len), len) ? 1 : 0;
}
uint8_t cookie_is_value(const Memory& m, uint64_t ptr, uint64_t len) {
  return cookie_raw_is_value(m.bytes(ptr, len), len) ? 1 : 0;
}

uint64_t cookie_trim_start(const Memory& m, uint64_t ptr, uint64_t len) {
  uint64_t start = 0;
  raw_trim(m.bytes(ptr, len), &start, &len);
  return ptr + start;
}

uint64_t cookie_trim_length(const Memory& m, uint64_t ptr, uint64_t len) {
  uint64_t start = 0;
  raw_trim(m.bytes(ptr, len), &start, &len);
  return len;
}

CookieStatus parse_cookie_pair(const Memory& m, uint64_t pairs, uint64_t index,
                               uint64_t capacity, uint64_t piece, uint64_t piece_len,
                               uint64_t scratch) {
  const uint8_t* base = m.bytes(piece, piece_len);
  uint8_t* found = m.bytes(scratch, 1);
  uint64_t start = 0, len = piece_len;
  raw_trim(base, &start, &len);
  if (len == 0) return CookieStatus::kInvalid;

  bool has_eq = false;
  // The split is at the first "=", so "a=b=c" gives name "a" and value "b=c", since "=" is a valid
  // octet.
  uint64_t eq = raw_find_byte(base + start, len, '=', &has_eq);
  *found = has_eq ? 1 : 0;
  if (!has_eq) return CookieStatus::kInvalid;

  // The name and value are trimmed separately, so " a = 1 " yields name "a" and value "1".
  uint64_t name_start = start, name_len = eq;
  uint64_t value_start = start + eq + 1, value_len = len - eq - 1;
  raw_trim(base, &name_start, &name_len);
  raw_trim(base, &value_start, &value_len);
  if (!cookie_raw_is_token(base + name_start, name_len)) return CookieStatus::kInvalid;
  if (!cookie_raw_is_value(base + value_start, value_len)) return CookieStatus::kInvalid;
  // Capacity is tested only after the piece validates, so a malformed extra piece reports invalid
  // rather than capacity exceeded.
  if (index >= capacity) return CookieStatus::kCapacityExceeded;

  pair_span(m, pairs, index, kNamePart).set(piece + name_start, name_len);
  pair_span(m, pairs, index, kValuePart).set(piece + value_start, value_len);
  return CookieStatus::kOk;
}

uint64_t parse_cookie_header(const Memory& m, uint64_t text, uint64_t len, uint64_t pairs,
                             uint64_t capacity, uint64_t status_out) {
  const uint8_t* p = m.bytes(text, len);
  m.bytes(status_out, 1);
  CookieStatus status = CookieStatus::kOk;
  uint64_t count = 0;

  // The order sets the status: a control byte wins over non-ASCII, and both win over overlap.
  if (cookie_raw_has_ctl(p, len)) {
    // A tab between pairs counts too, although trimming would accept it.
    status = CookieStatus::kControlCharacter;
  } else if (cookie_raw_has_non_ascii(p, len)) {
    status = CookieStatus::kInvalid;
  } else if (ranges_overlap(text, len, pairs, pairs_extent(capacity))) {
    // Writing the spans would overwrite the very text they point into.
    status = CookieStatus::kCapacityExceeded;
  } else {
    // Example "a=1; b=2": the first piece has length 3 and more is set, so at becomes 4. The
    // second piece " b=2" has length 4, more is clear, and count ends at 2.
    uint64_t at = 0;
    for (;;) {
      bool more = false;
      uint64_t piece_len = raw_find_byte(p + at, len - at, ';', &more);
      // status_out serves as parse_cookie_pair's scratch byte, and the store after the loop
      // overwrites it with the final status.
      status = parse_cookie_pair(m, pairs, count, capacity, text + at, piece_len, status_out);
      if (status != CookieStatus::kOk) {
        // Pairs written before the failing piece stay in the array, but a count of 0 means none
        // may be read. A trailing ";" leaves an empty last piece, which refuses the whole header.
        count = 0;
        break;
      }
      ++count;
      if (!more) break;
      at += piece_len + 1;
    }
  }
  m.store_u8(status_out, static_cast<uint8_t>(status));
  return count;
}

uint64_t find_cookie(const Memory& m, uint64_t pairs, uint64_t count, uint64_t name,
                     uint64_t name_len, uint64_t found_out) {
  const uint8_t* wanted = m.bytes(name, name_len);
  m.bytes(found_out, 1);
  for (uint64_t i = 0; i < count; ++i) {
    ByteSpanView pair_name = pair_span(m, pairs, i, kNamePart);
    uint64_t len = pair_name.length();
    if (len != name_len) continue;
    const uint8_t* have = m.bytes(pair_name.offset(), len);
    // The match is exact and case-sensitive. A zero-length name matches another zero-length name
    // without calling memcmp.
    if (len == 0 || std::memcmp(have, wanted, len) == 0) {
      m.store_u8(found_out, 1);
      return i;
    }
  }
  m.store_u8(found_out, 0);
  // No match answers count, one past the last pair.
  return count;
}

uint64_t cookie_name_ptr(const Memory& m, uint64_t pairs, uint64_t i) {
  return pair_span(m, pairs, i, kNamePart).offset();
}
uint64_t cookie_name_len(const Memory& m, uint64_t pairs, uint64_t i) {
  return pair_span(m, pairs, i, kNamePart).length();
}
uint64_t cookie_value_ptr(const Memory& m, uint64_t pairs, uint64_t i) {
  return pair_span(m, pairs, i, kValuePart).offset();
}
uint64_t cookie_value_len(const Memory& m, uint64_t pairs, uint64_t i) {
  return pair_span(m, pairs, i, kValuePart).length();
}

}  // namespace vh
