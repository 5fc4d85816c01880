#include "web/forms.hpp"

#include <limits>

#include "core/form.hpp"
#include "core/utf8.hpp"

namespace vh::web {
namespace {

constexpr uint64_t kFractionDigitsMax = 2;
constexpr int64_t kCentsPerUnit = 100;
constexpr int64_t kWholeUnitsMax = kAmountCentsMax / kCentsPerUnit;
// A typed number's or amount's raw value is decoded a slice of this many
// bytes at a time, so that a value of any length is judged by its bytes:
// digits alone (with a "." and two decimals for an amount), however many, are
// a number (too large or not), anything else is none. Only the request's own
// limits bound how long it can be.
constexpr uint64_t kNumberSliceBytes = 64;
// A "%" and its two hex digits.
constexpr uint64_t kEscapeBytes = 3;

uint64_t lookup_flag(const Memory& m) { return RequestState(m).ok_byte(OkByte::kLookup); }

int64_t field_int(const Memory& m, Bytes fields, std::string_view name) {
  const uint64_t status = lookup_flag(m);
  const uint64_t value =
      form_value_as_u64(m, fields.address, fields.length, name_in_memory(m, name), name.size(), status);
  if (m.load_u8(status) != static_cast<uint8_t>(FormFieldStatus::kOk)) return 0;
  if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return 0;
  return static_cast<int64_t>(value);
}

// The raw (still encoded) value of the field; false when there is none.
bool raw_value(const Memory& m, Bytes fields, std::string_view name, Bytes* raw) {
  const uint64_t flag = lookup_flag(m);
  const uint64_t key = name_in_memory(m, name);
  raw->address = form_value_start(m, fields.address, fields.length, key, name.size(), flag);
  if (m.load_u8(flag) != 1) return false;
  raw->length = form_value_length(m, fields.address, fields.length, key, name.size(), flag);
  return true;
}

// How many of the raw bytes left to take as the next slice: a slice's worth,
// ended before a "%" whose escape it would cut (the last slice is taken
// whole, and the decoder judges an escape it cuts short).
uint64_t slice_length(const uint8_t* raw, uint64_t left) {
  if (left <= kNumberSliceBytes) return left;
  for (uint64_t i = kNumberSliceBytes - (kEscapeBytes - 1); i < kNumberSliceBytes; ++i)
    if (raw[i] == '%') return i;
  return kNumberSliceBytes;
}

// The decimal digits of a typed number, taken in order: its value while it
// stays within the field's largest, and whether it went past it. Past the
// largest the digits are still checked, so that a letter after many digits
// makes the text no number rather than too large.
class Digits {
 public:
  explicit Digits(int64_t max) : max_(max) {}
  // False at the first byte that is not a digit.
  bool take(const uint8_t* bytes, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
      if (bytes[i] < '0' || bytes[i] > '9') return false;
      const int64_t digit = bytes[i] - '0';
      if (digit > max_ || value_ > (max_ - digit) / 10) too_large_ = true;
      if (!too_large_) value_ = value_ * 10 + digit;
    }
    return true;
  }
  TypedNumber number() const {
    return too_large_ ? TypedNumber{0, NumberState::kTooLarge} : TypedNumber{value_, NumberState::kOk};
  }

 private:
  int64_t max_;
  int64_t value_ = 0;
  bool too_large_ = false;
};

// The bytes of a typed amount, taken in order: digits with at most one "."
// and two decimals after it. Its cents while its whole units stay within the
// largest amount's, and whether it went past them; past them the bytes are
// still checked, so that a letter or a third decimal after many digits makes
// the text no amount rather than one too large.
class AmountDigits {
 public:
  // False at the first byte that cannot belong to an amount.
  bool take(const uint8_t* bytes, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t b = bytes[i];
      any_byte_ = true;
      if (b == '.') {
        if (dot_) return false;
        dot_ = true;
        continue;
      }
      if (b < '0' || b > '9') return false;
      any_digit_ = true;
      const int64_t digit = b - '0';
      if (dot_) {
        if (++fraction_digits_ > kFractionDigitsMax) return false;
        fraction_ = fraction_ * 10 + digit;
        continue;
      }
      if (whole_ > (kWholeUnitsMax - digit) / 10) too_large_ = true;
      if (!too_large_) whole_ = whole_ * 10 + digit;
    }
    return true;
  }
  // The cents; kMoneyInvalid for a text of no digit (a lone "."),
  // kMoneyTooLarge for one above the largest amount. The empty text is 0.
  int64_t cents() const {
    if (any_byte_ && !any_digit_) return kMoneyInvalid;
    const int64_t cents = whole_ * kCentsPerUnit + (fraction_digits_ == 1 ? fraction_ * 10 : fraction_);
    return too_large_ || cents > kAmountCentsMax ? kMoneyTooLarge : cents;
  }

 private:
  bool any_byte_ = false, any_digit_ = false, dot_ = false, too_large_ = false;
  uint64_t fraction_digits_ = 0;
  int64_t whole_ = 0, fraction_ = 0;
};

// Decodes the raw value a slice at a time and hands each decoded slice to
// the taker (Digits or AmountDigits); false when an escape is malformed or
// the taker refused a byte.
template <typename Taker>
bool take_in_slices(const Memory& m, Bytes raw, Taker& taker) {
  const uint64_t flag = lookup_flag(m);
  const uint64_t slice = arena_take(m, kNumberSliceBytes);
  for (uint64_t at = 0; at < raw.length;) {
    const uint64_t n = slice_length(m.bytes(raw.address + at, raw.length - at), raw.length - at);
    const uint64_t decoded = decode_form_component(m, raw.address + at, n, slice, kNumberSliceBytes, flag);
    if (m.load_u8(flag) != static_cast<uint8_t>(FormFieldStatus::kOk)) return false;
    if (!taker.take(m.bytes(slice, decoded), decoded)) return false;
    at += n;
  }
  return true;
}

}  // namespace

Text field_text(const Memory& m, Bytes fields, std::string_view name, uint64_t capacity) {
  const uint64_t flag = lookup_flag(m);
  Bytes raw;
  if (!raw_value(m, fields, name, &raw)) return {};
  const uint64_t dest = arena_take(m, capacity);
  const uint64_t n = decode_form_component(m, raw.address, raw.length, dest, capacity, flag);
  switch (static_cast<FormFieldStatus>(m.load_u8(flag))) {
    case FormFieldStatus::kOk:
      if (utf8_is_well_formed(m, dest, n) != 1) return {dest, 0, FieldState::kNotText};
      return {dest, n, FieldState::kOk};
    case FormFieldStatus::kMalformedEscape:
      return {dest, 0, FieldState::kMalformed};
    default:
      return {dest, 0, FieldState::kTooLong};
  }
}

Text form_text(const Memory& m, std::string_view name, uint64_t capacity) {
  return field_text(m, request_body(m), name, capacity);
}

Text query_text(const Memory& m, std::string_view name, uint64_t capacity) {
  return field_text(m, request_query(m), name, capacity);
}

int64_t form_int(const Memory& m, std::string_view name) { return field_int(m, request_body(m), name); }
int64_t query_int(const Memory& m, std::string_view name) { return field_int(m, request_query(m), name); }

int64_t form_money(const Memory& m, std::string_view name) {
  Bytes raw;
  if (!raw_value(m, request_body(m), name, &raw)) return 0;
  AmountDigits amount;
  return take_in_slices(m, raw, amount) ? amount.cents() : kMoneyInvalid;
}

TypedNumber form_number(const Memory& m, const NumberField& field) {
  Bytes raw;
  if (!raw_value(m, request_body(m), field.name, &raw)) return {};
  Digits digits(field.max);
  if (!take_in_slices(m, raw, digits)) return {0, NumberState::kNotNumber};
  return digits.number();
}

}  // namespace vh::web
