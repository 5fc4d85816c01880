#include "web/format.hpp"

#include "web/frame.hpp"
#include "web/query.hpp"

namespace vh::web {
namespace {

constexpr uint64_t kGroup = 1'000;
constexpr uint64_t kCentsPerDollar = 100;
constexpr uint64_t kKibibyte = 1'024;
// The digits of the largest unsigned 64-bit number with its six separators.
constexpr uint64_t kGroupedDigitsMax = 26;

uint64_t magnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// Appends value's decimal digits, at least `width` of them (leading zeros).
void append_digits(const Memory& m, uint64_t value, uint64_t width) {
  char digits[kGroupedDigitsMax];
  uint64_t n = 0;
  do {
    digits[kGroupedDigitsMax - 1 - n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 || n < width);
  html_append(m, std::string_view(digits + kGroupedDigitsMax - n, n));
}

// "-" for a negative amount, then the dollars through `dollars`, ".", cents.
template <typename Dollars>
void append_amount(const Memory& m, int64_t cents, Dollars dollars) {
  const uint64_t amount = magnitude(cents);
  if (cents < 0) html_append(m, "-");
  dollars(amount / kCentsPerDollar);
  html_append(m, ".");
  append_digits(m, amount % kCentsPerDollar, 2);
}

}  // namespace

void html_append_grouped(const Memory& m, uint64_t value) {
  uint64_t power = 1;
  while (value / power >= kGroup) power *= kGroup;
  append_digits(m, value / power, 1);
  while (power > 1) {
    power /= kGroup;
    html_append(m, ",");
    append_digits(m, (value / power) % kGroup, 3);
  }
}

void html_append_kibibytes(const Memory& m, int64_t bytes) {
  // Without adding to the size first, so the largest word gives its count too.
  const uint64_t size = static_cast<uint64_t>(bytes);
  append_digits(m, size / kKibibyte + (size % kKibibyte != 0 ? 1 : 0), 1);
}

void html_append_money(const Memory& m, int64_t cents) {
  append_amount(m, cents, [&](uint64_t dollars) {
    html_append(m, "$");
    html_append_grouped(m, dollars);
  });
}

void html_append_money_plain(const Memory& m, int64_t cents) {
  append_amount(m, cents, [&](uint64_t dollars) { append_digits(m, dollars, 1); });
}

void html_state_pill(const Memory& m, uint64_t row, uint64_t column) {
  html_append(m, "<span class=pill data-s='");
  html_append_cell_escaped(m, row, column);
  html_append(m, "'>");
  html_append_cell_escaped(m, row, column);
  html_append(m, "</span>");
}

void html_relative_days(const Memory& m, uint64_t row, uint64_t column) {
  if (result_cell(m, row, column).length == 0) return;
  html_relative_days(m, result_cell_int(m, row, column));
}

void html_relative_days(const Memory& m, int64_t days) {
  if (days == 0) {
    html_append(m, "today");
    return;
  }
  const uint64_t count = magnitude(days);
  append_digits(m, count, 1);
  html_append(m, count == 1 ? " day" : " days");
  if (days < 0) html_append(m, " ago");
}

}  // namespace vh::web
