// Display formatting: money, grouped numbers, day counts relative to today
// and the state pill, the same on every page. Each appends to the page body
// and never reports failure (an overflow is the frame's).
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh::web {

// "-" when negative, "$", the dollars grouped by ",", "." and two digits of
// cents: -123405 gives -$1,234.05. Every value, the most negative included.
void html_append_money(const Memory& m, int64_t cents);
// The number with "," between groups of three digits.
void html_append_grouped(const Memory& m, uint64_t value);
// A size in bytes as whole kibibytes, a part of one counting as a whole one:
// 1 gives 1, 1024 gives 1, 1025 gives 2. Every value (a size is never
// negative; one read as a negative number is taken as the unsigned word).
void html_append_kibibytes(const Memory& m, int64_t bytes);
// For an input's value: "-" when negative, the dollars without "$" and
// grouping, "." and two digits; what form_money reads back.
void html_append_money_plain(const Memory& m, int64_t cents);
// "<span class=pill data-s='" cell "'>" cell "</span>", the cell escaped.
void html_state_pill(const Memory& m, uint64_t row, uint64_t column);
// A cell holding whole days from today as words: nothing for an empty cell,
// "today", "1 day", "3 days", "30 days ago".
void html_relative_days(const Memory& m, uint64_t row, uint64_t column);
// The same words for a count of days already read.
void html_relative_days(const Memory& m, int64_t days);

}  // namespace vh::web
