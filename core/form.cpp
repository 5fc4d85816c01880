#include "core/form.hpp"

#include <cstring>

#include "core/bytes.hpp"
#include "core/hex.hpp"
#include "core/ranges.hpp"

namespace vh {

namespace {

// The largest value to which one more decimal digit can still be added.
constexpr uint64_t kU64DecimalLimit = 1'844'674'407'370'955'161ULL;
constexpr uint64_t kU64LastDigitMax = 5;

// The next "&" at or after at, or the end.
uint64_t next_ampersand(const uint8_t* t, uint64_t len, uint64_t at) {
  bool found = false;
  return at + raw_find_byte(t + at, len - at, '&', &found);
}

// A pair's key length: the bytes before its first "=", or the whole pair.
uint64_t pair_key_length(const uint8_t* pair, uint64_t pair_len) {
  bool found = false;
  return raw_find_byte(pair, pair_len, '=', &found);
}

// Where a pair's value starts (relative to the pair) and how long it is.
uint64_t pair_value_start(const uint8_t* pair, uint64_t pair_len) {
  uint64_t key_len = pair_key_length(pair, pair_len);
  return key_len < pair_len ? key_len + 1 : pair_len;
}
uint64_t pair_value_length(const uint8_t* pair, uint64_t pair_len) {
  return pair_len - pair_value_start(pair, pair_len);
}

struct FoundPair {
  bool found;
  uint64_t start;  // index of the pair in the text; the text's length when absent
  uint64_t length;
};

FoundPair raw_find_pair(const uint8_t* t, uint64_t len, const uint8_t* key, uint64_t key_len) {
  for (uint64_t at = 0; at < len;) {
    uint64_t end = next_ampersand(t, len, at);
    uint64_t pair_len = end - at;
    if (pair_len != 0 && pair_key_length(t + at, pair_len) == key_len &&
        (key_len == 0 || std::memcmp(t + at, key, key_len) == 0))
      return {true, at, pair_len};
    at = end + 1;
  }
  return {false, len, 0};
}

// Walks a percent-encoded source: each step yields one byte, its escape
// decoded. Answers false at a "%" that is not followed by two hex digits.
struct EscapeWalker {
  const uint8_t* s;
  uint64_t len;
  uint64_t at = 0;

  bool done() const { return at >= len; }
  bool next(uint8_t* byte) {
    if (s[at] != '%') {
      *byte = s[at++];
      return true;
    }
    if (len - at < 3 || !hex_is_digit(s[at + 1]) || !hex_is_digit(s[at + 2])) return false;
    *byte = static_cast<uint8_t>(hex_digit_value(s[at + 1]) * 16 + hex_digit_value(s[at + 2]));
    at += 3;
    return true;
  }
};

bool raw_decoded_length(const uint8_t* s, uint64_t len, uint64_t* n) {
  EscapeWalker w{s, len};
  uint64_t count = 0;
  for (uint8_t b; !w.done(); ++count)
    if (!w.next(&b)) return false;
  *n = count;
  return true;
}

// Decodes a source that raw_decoded_length has accepted into d.
void raw_decode(const uint8_t* s, uint64_t len, uint8_t* d, bool plus_as_space) {
  EscapeWalker w{s, len};
  for (uint64_t i = 0; !w.done(); ++i) {
    const bool plus = s[w.at] == '+';
    w.next(&d[i]);
    if (plus && plus_as_space) d[i] = ' ';
  }
}

}  // namespace

uint64_t find_form_pair(const Memory& m, uint64_t text, uint64_t len, uint64_t key,
                        uint64_t key_len) {
  return text + raw_find_pair(m.bytes(text, len), len, m.bytes(key, key_len), key_len).start;
}

uint64_t form_value_start(const Memory& m, uint64_t text, uint64_t len, uint64_t key,
                          uint64_t key_len, uint64_t found_out) {
  const uint8_t* t = m.bytes(text, len);
  FoundPair p = raw_find_pair(t, len, m.bytes(key, key_len), key_len);
  m.store_u8(found_out, p.found ? 1 : 0);
  return p.found ? text + p.start + pair_value_start(t + p.start, p.length) : 0;
}

uint64_t form_value_length(const Memory& m, uint64_t text, uint64_t len, uint64_t key,
                           uint64_t key_len, uint64_t found_out) {
  const uint8_t* t = m.bytes(text, len);
  FoundPair p = raw_find_pair(t, len, m.bytes(key, key_len), key_len);
  m.store_u8(found_out, p.found ? 1 : 0);
  return p.found ? pair_value_length(t + p.start, p.length) : 0;
}

uint64_t percent_decoded_length(const Memory& m, uint64_t src, uint64_t len,
                                uint64_t status_out) {
  uint64_t n = 0;
  bool ok = raw_decoded_length(m.bytes(src, len), len, &n);
  m.store_u8(status_out, static_cast<uint8_t>(ok ? FormFieldStatus::kOk
                                                 : FormFieldStatus::kMalformedEscape));
  return ok ? n : 0;
}

uint64_t percent_decode(const Memory& m, uint64_t src, uint64_t len, uint64_t dst, uint64_t cap,
                        bool plus_as_space, uint64_t ok_out) {
  const uint8_t* s = m.bytes(src, len);
  m.bytes(ok_out, 1);
  uint64_t n = 0;
  // Measured first, so a bad escape or too little room is refused before any write.
  if (ranges_overlap(src, len, dst, cap) || !raw_decoded_length(s, len, &n) || n > cap) {
    m.store_u8(ok_out, 0);
    return 0;
  }
  raw_decode(s, len, m.bytes(dst, n), plus_as_space);
  m.store_u8(ok_out, 1);
  return n;
}

uint64_t decode_form_component(const Memory& m, uint64_t src, uint64_t len, uint64_t dst,
                               uint64_t cap, uint64_t status_out) {
  uint64_t n = percent_decoded_length(m, src, len, status_out);
  if (m.load_u8(status_out) != static_cast<uint8_t>(FormFieldStatus::kOk)) return 0;
  if (n > cap || ranges_overlap(src, len, dst, cap)) {
    m.store_u8(status_out, static_cast<uint8_t>(FormFieldStatus::kNoRoom));
    return 0;
  }
  // Measured and checked above, so the source decodes whole in one more pass.
  raw_decode(m.bytes(src, len), len, m.bytes(dst, n), true);
  m.store_u8(status_out, static_cast<uint8_t>(FormFieldStatus::kOk));
  return n;
}

uint64_t form_value_as_u64(const Memory& m, uint64_t text, uint64_t len, uint64_t key,
                           uint64_t key_len, uint64_t status_out) {
  const uint8_t* t = m.bytes(text, len);
  m.bytes(status_out, 1);
  FoundPair p = raw_find_pair(t, len, m.bytes(key, key_len), key_len);
  auto answer = [&](FormFieldStatus status, uint64_t value) {
    m.store_u8(status_out, static_cast<uint8_t>(status));
    return status == FormFieldStatus::kOk ? value : 0;
  };
  if (!p.found) return answer(FormFieldStatus::kAbsent, 0);
  const uint8_t* pair = t + p.start;
  const uint64_t value_len = pair_value_length(pair, p.length);
  if (value_len == 0) return answer(FormFieldStatus::kNotANumber, 0);

  EscapeWalker w{pair + pair_value_start(pair, p.length), value_len};
  uint64_t value = 0;
  while (!w.done()) {
    uint8_t b = 0;
    if (!w.next(&b)) return answer(FormFieldStatus::kMalformedEscape, 0);
    if (!ascii_is_digit(b)) return answer(FormFieldStatus::kNotANumber, 0);
    const uint64_t d = b - '0';
    if (value > kU64DecimalLimit || (value == kU64DecimalLimit && d > kU64LastDigitMax))
      return answer(FormFieldStatus::kNotANumber, 0);
    value = value * 10 + d;
  }
  return answer(FormFieldStatus::kOk, value);
}

}  // namespace vh
