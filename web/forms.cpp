#include "web/forms.hpp"

#include <limits>

#include "core/form.hpp"
#include "core/utf8.hpp"

namespace vh::web {
namespace {

constexpr uint64_t kIntegerDigitsMax = 9;
constexpr uint64_t kFractionDigitsMax = 2;
constexpr int64_t kCentsPerUnit = 100;
// A typed number's raw value is decoded a slice of this many bytes at a
// time, so that a value of any length is judged by its bytes: digits alone,
// however many, are a number (too large or not), anything else is none. Only
// the request's own limits bound how long it can be.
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

int64_t parse_money_cents(const uint8_t* text, uint64_t length) {
  bool dot = false;
  bool any_digit = false;
  uint64_t integer_digits = 0, fraction_digits = 0;
  int64_t integer = 0, fraction = 0;
  for (uint64_t i = 0; i < length; ++i) {
    const uint8_t b = text[i];
    if (b == '.') {
      if (dot) return kMoneyInvalid;
      dot = true;
    } else if (b >= '0' && b <= '9') {
      any_digit = true;
      if (!dot) {
        if (++integer_digits > kIntegerDigitsMax) return kMoneyInvalid;
        integer = integer * 10 + (b - '0');
      } else {
        if (++fraction_digits > kFractionDigitsMax) return kMoneyInvalid;
        fraction = fraction * 10 + (b - '0');
      }
    } else {
      return kMoneyInvalid;
    }
  }
  if (length != 0 && !any_digit) return kMoneyInvalid;
  if (fraction_digits == 1) fraction *= 10;
  return integer * kCentsPerUnit + fraction;
}

int64_t parse_money_cents(const Memory& m, Bytes text) {
  return parse_money_cents(m.bytes(text.address, text.length), text.length);
}

int64_t form_money(const Memory& m, std::string_view name) {
  const Text t = form_text(m, name, kMoneyFieldBytes);
  if (t.refused()) return kMoneyInvalid;
  if (t.length == 0) return 0;
  return parse_money_cents(m, t.bytes());
}

TypedNumber form_number(const Memory& m, const NumberField& field) {
  Bytes raw;
  if (!raw_value(m, request_body(m), field.name, &raw)) return {};
  const uint64_t flag = lookup_flag(m);
  const uint64_t slice = arena_take(m, kNumberSliceBytes);
  Digits digits(field.max);
  for (uint64_t at = 0; at < raw.length;) {
    const uint64_t n = slice_length(m.bytes(raw.address + at, raw.length - at), raw.length - at);
    const uint64_t decoded = decode_form_component(m, raw.address + at, n, slice, kNumberSliceBytes, flag);
    if (m.load_u8(flag) != static_cast<uint8_t>(FormFieldStatus::kOk)) return {0, NumberState::kNotNumber};
    if (!digits.take(m.bytes(slice, decoded), decoded)) return {0, NumberState::kNotNumber};
    at += n;
  }
  return digits.number();
}

}  // namespace vh::web
