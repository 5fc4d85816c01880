// The form and query-string readers: texts and unsigned numbers from the
// URL-encoded body of a POST or the query string of a GET, and money amounts
// typed as decimal text.
//
// A field is the first piece (pieces split at "&", empty ones skipped) whose
// raw name equals the asked name exactly. A text is percent-decoded ("+" is a
// space) into the request's scratch arena, where it stays for the rest of the
// request. A text reader tells apart a field that is absent, one that was
// read (its length may be 0), one whose decoded value is longer than the
// reader's capacity, one with a malformed escape, and one whose bytes are not
// UTF-8 text: a too-long value or one with a malformed escape ("50% off"
// sent without encoding its "%") is never read as empty, so no action
// overwrites a stored value with nothing, and bytes that are not text never
// reach the database, which would refuse them.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/memory.hpp"
#include "web/request.hpp"

namespace vh::web {

// The readers' capacities, in bytes after decoding: the longest value a field
// of that kind can have.
inline constexpr uint64_t kLoginNameBytes = 256;
inline constexpr uint64_t kPasswordBytes = 1'024;
inline constexpr uint64_t kCsrfFieldBytes = 128;
// Labels, names, dates, codes and the like.
inline constexpr uint64_t kShortTextBytes = 512;
// Notes, terms, secrets, descriptions.
inline constexpr uint64_t kLongTextBytes = 4'096;

// The largest amount a money field takes, in cents: $999,999,999.99, nine
// digits of whole dollars.
inline constexpr int64_t kAmountCentsMax = 99'999'999'999;
// What the money reader answers for a text that is not an amount, and for
// one that is (digits with at most two decimals) but above kAmountCentsMax.
inline constexpr int64_t kMoneyInvalid = -1;
inline constexpr int64_t kMoneyTooLarge = -2;
// Whether the money reader refused the text: every amount is 0 or more.
inline constexpr bool money_refused(int64_t cents) { return cents < 0; }

// A money field as a page declares it once: the name it is posted under and
// the label the form shows for it (a refusal of an amount too large names
// the field by it).
struct MoneyField {
  std::string_view name;
  std::string_view label;
};

enum class FieldState : uint8_t {
  kAbsent,     // no such field
  kOk,         // read; its length may be 0
  kTooLong,    // present, but its decoded value is longer than the capacity
  kMalformed,  // a "%" not followed by two hex digits
  kNotText,    // present, but its decoded bytes are not well-formed UTF-8
};

// A text read from the request: its decoded bytes (in the arena) and its state.
// Every state but kOk has length 0.
struct Text {
  uint64_t address = 0;
  uint64_t length = 0;
  FieldState state = FieldState::kAbsent;

  Bytes bytes() const { return {address, length}; }
  bool empty() const { return length == 0; }
  bool too_long() const { return state == FieldState::kTooLong; }
  bool not_text() const { return state == FieldState::kNotText; }
  bool bad_escape() const { return state == FieldState::kMalformed; }
  // Present, but not a value that can be saved: too long, not text, or a
  // "%" that begins no escape.
  bool refused() const { return too_long() || not_text() || bad_escape(); }
  // Read, and not empty: a required field that was filled in.
  bool has_value() const { return state == FieldState::kOk && length != 0; }
};

// A form field of text as a page declares it once: the name it is posted
// under, its reader's capacity and the label the form shows for it (the
// sentence of a too-long refusal names the field by it).
struct TextField {
  std::string_view name;
  uint64_t capacity;
  std::string_view label;
};

// The text of a body or query field, decoded into capacity bytes of the arena.
Text form_text(const Memory& m, std::string_view name, uint64_t capacity);
Text query_text(const Memory& m, std::string_view name, uint64_t capacity);
// The same over any URL-encoded text.
Text field_text(const Memory& m, Bytes fields, std::string_view name, uint64_t capacity);

// The field read as an unsigned decimal number (escapes decoded, digits
// only, at least one); 0 when absent, empty, not a number, or above the
// largest signed 64-bit number (no record id or count comes near it, and a
// larger one would turn negative when bound). For the ids of hidden fields
// and links, where anything but a number names no record.
int64_t form_int(const Memory& m, std::string_view name);
int64_t query_int(const Memory& m, std::string_view name);

// The largest number a typed number field takes: the largest that binds as a
// signed 64-bit number.
inline constexpr int64_t kNumberFieldMax = INT64_MAX;

// A number field that a person types (a count, a day, a number of months), as
// a page declares it once: the name it is posted under, the label the form
// shows for it (a refusal names the field by it) and the largest value it takes.
struct NumberField {
  std::string_view name;
  std::string_view label;
  int64_t max = kNumberFieldMax;
};

enum class NumberState : uint8_t {
  kOk,         // absent or empty (the value 0), or plain digits within the field's largest value
  kNotNumber,  // anything but plain digits: a sign, a space, a letter, a "." or a malformed escape
  kTooLarge,   // plain digits above the field's largest value
};
struct TypedNumber {
  int64_t value = 0;
  NumberState state = NumberState::kOk;
};
// The body field read as a typed number: escapes decoded, then digits only,
// as many as the request holds (digits alone past the largest value are too
// large however many there are; leading zeros count for nothing). Unlike
// form_int it tells a value it cannot take from an empty field, so an action
// refuses "60 days" rather than storing 0.
TypedNumber form_number(const Memory& m, const NumberField& field);

// The body field read as money, the one reader of every amount a form
// posts: 0 when absent or empty; for digits with at most one "." and two
// decimals after it (leading zeros count for nothing), its cents, or
// kMoneyTooLarge above kAmountCentsMax, however many digits it has; for
// anything else kMoneyInvalid. The value is judged by its bytes however many
// the request holds, as a typed number is; one with a malformed escape
// ("5%") is present and cannot be an amount: kMoneyInvalid, never 0, so an
// edit never stores no amount in place of a stored one.
int64_t form_money(const Memory& m, std::string_view name);

}  // namespace vh::web
