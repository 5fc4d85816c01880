// Calendar arithmetic on day numbers: proleptic Gregorian dates (UTC) and the
// count of days since 1970-01-01, both ways, and the weekday of a day.
//
// Years count from March so that the leap day ends a counted year. Every
// division is unsigned 64-bit; the year shift and day offset keep the
// dividends non-negative for day numbers from -12,699,422 (-32800-03-01)
// upwards. Neither conversion checks its input: the 31st of April comes out
// as the 1st of May.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

// A CivilDate record: three signed 64-bit little-endian words, year
// (astronomical: the year before 1 is 0), month 1..12, day 1..31.
inline constexpr uint64_t kCivilDateRecordSize = 24;

struct CivilDate {
  int64_t year;
  int64_t month;
  int64_t day;
};

// The day number (days since 1970-01-01) of a date.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);

// The date of a day number.
CivilDate civil_from_days(int64_t day_number);
// The same, written into a CivilDate record; answers 3, the words written.
uint64_t civil_from_days(const Memory& m, int64_t day_number, uint64_t date);

int64_t civil_date_year(const Memory& m, uint64_t date);
int64_t civil_date_month(const Memory& m, uint64_t date);
int64_t civil_date_day(const Memory& m, uint64_t date);

// 0..6, 0 = Sunday; meaningful for day numbers from -14,901,898 upwards.
int64_t weekday_from_days(int64_t day_number);

}  // namespace vh
