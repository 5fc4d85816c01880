/*
 * Converts between proleptic Gregorian dates and day numbers with the era and year-of-era method,
 * counting years from March. Both directions add a whole number of 400-year eras, so every
 * intermediate stays unsigned, and then take the shift back off. The Memory overload stores a date
 * as a CivilDate record.
 */
#include "core/calendar.hpp"

namespace vh {
namespace {

// 82 cycles of 400 years; one cycle has 146,097 days.
constexpr uint64_t kYearShift = 32'800;
constexpr uint64_t kDaysPerEra = 146'097;
// 719,468 days from 0000-03-01 to 1970-01-01, plus the 82 shifted cycles.
constexpr uint64_t kDayOffset = 12'699'422;
// 7 × 2,128,842 + 4: a multiple of the week plus Thursday, the weekday of day 0.
constexpr uint64_t kWeekdayShift = 14'901'898;

}  // namespace

int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  uint64_t m = static_cast<uint64_t>(month);
  uint64_t y = static_cast<uint64_t>(year) + kYearShift;
  // January and February belong to the previous March-based year, so a leap day falls at the end
  // of its counted year.
  if (month <= 2) y -= 1;
  uint64_t era = y / 400;
  uint64_t yoe = y - 400 * era;
  uint64_t mp = month <= 2 ? m + 9 : m - 3;
  // Example, 1970-01-01: y = 34,769, era 86, yoe 369, mp 10, doy 306 and doe 135,080. Then 146,097
  // × 86 + 135,080 − 12,699,422 = 0.
  uint64_t doy = (153 * mp + 2) / 5 + static_cast<uint64_t>(day) - 1;
  uint64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  return static_cast<int64_t>(kDaysPerEra * era + doe - kDayOffset);
}

CivilDate civil_from_days(int64_t day_number) {
  uint64_t z = static_cast<uint64_t>(day_number) + kDayOffset;
  uint64_t era = z / kDaysPerEra;
  uint64_t doe = z - kDaysPerEra * era;
  // The three divisions remove the leap days of the 4-, 100- and 400-year blocks. For day 0, doe
  // 135,080 gives yoe 369, then doy 306, mp 10, day 1 and month 1, and year 1969 becomes 1970.
  uint64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  uint64_t mp = (5 * doy + 2) / 153;
  uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  uint64_t year = yoe + 400 * era - kYearShift;
  if (month <= 2) year += 1;
  return {static_cast<int64_t>(year), static_cast<int64_t>(month), static_cast<int64_t>(day)};
}

uint64_t civil_from_days(const Memory& m, int64_t day_number, uint64_t date) {
  m.bytes(date, kCivilDateRecordSize);
  CivilDate d = civil_from_days(day_number);
  m.store_i64(date, d.year);
  m.store_i64(date + 8, d.month);
  m.store_i64(date + 16, d.day);
  return 3;
}

int64_t civil_date_year(const Memory& m, uint64_t date) { return m.load_i64(date); }
int64_t civil_date_month(const Memory& m, uint64_t date) { return m.load_i64(date + 8); }
int64_t civil_date_day(const Memory& m, uint64_t date) { return m.load_i64(date + 16); }

int64_t weekday_from_days(int64_t day_number) {
  // Example: day 0 gives 14,901,898 % 7 = 4, Thursday.
  return static_cast<int64_t>((static_cast<uint64_t>(day_number) + kWeekdayShift) % 7);
}

}  // namespace vh
