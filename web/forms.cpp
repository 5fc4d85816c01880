#include "web/forms.hpp"

#include <limits>

#include "core/form.hpp"
#include "core/utf8.hpp"

namespace vh::web {
namespace {

constexpr uint64_t kIntegerDigitsMax = 9;
constexpr uint64_t kFractionDigitsMax = 2;
constexpr int64_t kCentsPerUnit = 100;
// A typed number's value is decoded into this many bytes: more than the
// digits of the largest number, so that one digit more still reads as digits.
constexpr uint64_t kNumberFieldBytes = 64;

uint64_t lookup_flag(const Memory& m) { return RequestState(m).ok_byte(OkByte::kLookup); }

int64_t field_int(const Memory& m, Bytes fields, std::string_view name) {
  const uint64_t status = lookup_flag(m);
  const uint64_t value =
      form_value_as_u64(m, fields.address, fields.length, name_in_memory(m, name), name.size(), status);
  if (m.load_u8(status) != static_cast<uint8_t>(FormFieldStatus::kOk)) return 0;
  if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return 0;
  return static_cast<int64_t>(value);
}

}  // namespace

Text field_text(const Memory& m, Bytes fields, std::string_view name, uint64_t capacity) {
  const uint64_t flag = lookup_flag(m);
  const uint64_t key = name_in_memory(m, name);
  const uint64_t start = form_value_start(m, fields.address, fields.length, key, name.size(), flag);
  if (m.load_u8(flag) != 1) return {};
  const uint64_t raw = form_value_length(m, fields.address, fields.length, key, name.size(), flag);
  const uint64_t dest = arena_take(m, capacity);
  const uint64_t n = decode_form_component(m, start, raw, dest, capacity, flag);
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
  const Text t = form_text(m, field.name, kNumberFieldBytes);
  if (t.state == FieldState::kAbsent || (t.state == FieldState::kOk && t.empty())) return {};
  if (t.state != FieldState::kOk) return {0, NumberState::kNotNumber};
  const uint8_t* digits = m.bytes(t.address, t.length);
  int64_t value = 0;
  bool too_large = false;
  for (uint64_t i = 0; i < t.length; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return {0, NumberState::kNotNumber};
    const int64_t digit = digits[i] - '0';
    // Past the largest value the digits are still read, so that a letter
    // after many digits makes the text no number rather than too large.
    if (digit > field.max || value > (field.max - digit) / 10) too_large = true;
    if (!too_large) value = value * 10 + digit;
  }
  if (too_large) return {0, NumberState::kTooLarge};
  return {value, NumberState::kOk};
}

}  // namespace vh::web
