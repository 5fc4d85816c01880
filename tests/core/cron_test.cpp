/*
 * Tests the cron expression parser and the next-fire search. Parsing fills a seven-word schedule
 * record at kSchedule. It holds bit masks for minutes, hours, days of month, months and weekdays,
 * a word marking restricted day fields, and an error word that is 0 on success. cron_next_fire
 * reads that record, so each fire case parses first. It writes the day number and minute of the
 * next firing at kFire, or stores an error in the record's last word. Both calls report 1 or 0
 * through the status byte.
 */
#include "core/cron.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "core/calendar.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

constexpr uint64_t kSchedule = 64;
constexpr uint64_t kFire = 128;
constexpr uint64_t kStatus = 160;
constexpr uint64_t kText = 256;

uint64_t bits(std::initializer_list<int> values) {
  uint64_t mask = 0;
  for (int v : values) mask |= uint64_t{1} << v;
  return mask;
}
uint64_t bit_range(int lo, int hi, int step = 1) {
  uint64_t mask = 0;
  for (int v = lo; v <= hi; v += step) mask |= uint64_t{1} << v;
  return mask;
}

const uint64_t kAllMinutes = bit_range(0, 59);
const uint64_t kAllHours = bit_range(0, 23);
const uint64_t kAllDays = bit_range(1, 31);
const uint64_t kAllMonths = bit_range(1, 12);
const uint64_t kAllWeekdays = bit_range(0, 6);

struct Parsed {
  uint64_t result;
  uint8_t status;
  uint64_t words[7];
};

class Cron : public testing::Test {
 protected:
  // The record is prefilled with 0xEE, the status with 7, and an 'X' goes right after the text.
  // Stale values or a read past the given length then show up as wrong results.
  Parsed parse(const std::string& text) {
    const Memory& m = t.mem();
    m.fill(kSchedule, kCronScheduleRecordSize, 0xEE);  // parsing must clear it first
    m.store_u8(kStatus, 7);
    t.raw(kText)[text.size()] = 'X';  // nothing past the length may be read
    std::memcpy(t.raw(kText), text.data(), text.size());
    Parsed p{};
    p.result = cron_parse(m, kText, text.size(), kSchedule, kStatus);
    p.status = m.load_u8(kStatus);
    for (int i = 0; i < 7; ++i) p.words[i] = m.load_u64(kSchedule + 8 * i);
    return p;
  }
  TestMemory t{4096};
};

// "5/15" gives 5, 20, 35, 50 and "1-10/4" gives 1, 5, 9. Weekday 7 folds into Sunday's bit 0, so
// "5-7" sets bits 0, 5 and 6. In the sixth word, bit 0 marks a restricted day of month and bit 1 a
// restricted weekday. Months never count, and a field starting with '*' restricts nothing, even
// with a step. "0 0 30 2 *" parses because fields are not checked against each other.
TEST_F(Cron, ValidExpressions) {
  struct Case {
    const char* text;
    uint64_t minutes, hours, days, months, weekdays, restricted;
  } cases[] = {
      {"0 * * * *", bits({0}), kAllHours, kAllDays, kAllMonths, kAllWeekdays, 0},
      {"*/15 * * * *", bits({0, 15, 30, 45}), kAllHours, kAllDays, kAllMonths, kAllWeekdays, 0},
      {"5/15 * * * *", bits({5, 20, 35, 50}), kAllHours, kAllDays, kAllMonths, kAllWeekdays, 0},
      {"5/1 * * * *", bits({5}), kAllHours, kAllDays, kAllMonths, kAllWeekdays, 0},
      {"1-10/4 * * * *", bits({1, 5, 9}), kAllHours, kAllDays, kAllMonths, kAllWeekdays, 0},
      {"* * * * *", kAllMinutes, kAllHours, kAllDays, kAllMonths, kAllWeekdays, 0},
      {"0 0 * * 7", bits({0}), bits({0}), kAllDays, kAllMonths, bits({0}), 2},
      {"0 0 * * SUN", bits({0}), bits({0}), kAllDays, kAllMonths, bits({0}), 2},
      {"0 0 * * 0", bits({0}), bits({0}), kAllDays, kAllMonths, bits({0}), 2},
      {"0 0 * * 5-7", bits({0}), bits({0}), kAllDays, kAllMonths, bits({0, 5, 6}), 2},
      {"0 0 * * sun-sat", bits({0}), bits({0}), kAllDays, kAllMonths, kAllWeekdays, 2},
      {"0 0 1 * MON", bits({0}), bits({0}), bits({1}), kAllMonths, bits({1}), 3},
      {"0 0 */2 * MON", bits({0}), bits({0}), bit_range(1, 31, 2), kAllMonths, bits({1}), 2},
      {"0 0 * JAN MON", bits({0}), bits({0}), kAllDays, bits({1}), bits({1}), 2},
      {"0,30 8-17 1,15 jan,Jul,dEc *", bits({0, 30}), bit_range(8, 17), bits({1, 15}),
       bits({1, 7, 12}), kAllWeekdays, 1},
      {"59 23 31 12 6", bits({59}), bits({23}), bits({31}), bits({12}), bits({6}), 3},
      {"   0  *   * * *  ", bits({0}), kAllHours, kAllDays, kAllMonths, kAllWeekdays, 0},
      {"0 0 30 2 *", bits({0}), bits({0}), bits({30}), bits({2}), kAllWeekdays, 1},
      // Steps far beyond the field: the next value would pass 2^64, and must not wrap.
      {"5/18446744073709551611 * * * *", bits({5}), kAllHours, kAllDays, kAllMonths,
       kAllWeekdays, 0},
      {"3-59/18446744073709551615 * * * *", bits({3}), kAllHours, kAllDays, kAllMonths,
       kAllWeekdays, 0},
      {"00059 * * * *", bits({59}), kAllHours, kAllDays, kAllMonths, kAllWeekdays, 0},
  };
  // In the huge-step cases, 5 plus 2^64-5 would wrap to 0 and 3 plus 2^64-1 would wrap to 2, yet
  // only the start bit is set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = parse(c.text);
    EXPECT_EQ(p.result, 1u);
    EXPECT_EQ(p.status, 1);
    uint64_t expected[7] = {c.minutes, c.hours, c.days, c.months, c.weekdays, c.restricted, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(p.words[i], expected[i]) << "word " << i;
  }
}

// The first error stops the parse. In "0 0 * * MONDAY 1", the bad weekday is reported before the
// sixth field can make the count wrong. "MON-SUN" is reversed because SUN is 0 and MON is 1. A
// month name in a weekday field, or the reverse, is a bad name, while "MONDAY" is no name token at
// all.
TEST_F(Cron, RefusedExpressionsGiveTheirFirstError) {
  struct Case {
    const char* text;
    uint64_t error;
  } cases[] = {
      {"0 * * *", kCronWrongFieldCount},
      {"0 * * * * *", kCronWrongFieldCount},
      {"", kCronWrongFieldCount},
      {"     ", kCronWrongFieldCount},
      {"1,,2 * * * *", kCronEmpty},
      {"1, * * * *", kCronEmpty},
      {",1 * * * *", kCronEmpty},
      {"/5 * * * *", kCronEmpty},
      {"*5 * * * *", kCronInvalid},
      {"-5 * * * *", kCronInvalid},
      {"5- * * * *", kCronInvalid},
      {"1x * * * *", kCronInvalid},
      {"*/x * * * *", kCronInvalid},
      {"0 0 * * MONDAY", kCronInvalid},
      {"0\t* * * * *", kCronInvalid},  // only SP separates fields
      {"60 * * * *", kCronOutOfRange},
      {"0 24 * * *", kCronOutOfRange},
      {"0 0 0 * *", kCronOutOfRange},
      {"0 0 32 * *", kCronOutOfRange},
      {"0 0 * 13 *", kCronOutOfRange},
      {"0 0 * 0 *", kCronOutOfRange},
      {"0 0 * * 8", kCronOutOfRange},
      // Numbers of 2^64 or more are refused, never wrapped into a small value.
      {"18446744073709551616 * * * *", kCronOutOfRange},
      {"18446744073709551617-3 * * * *", kCronOutOfRange},
      {"0 0 * * 99999999999999999999999", kCronOutOfRange},
      {"*/18446744073709551616 * * * *", kCronOutOfRange},
      {"18446744073709551615 * * * *", kCronOutOfRange},
      {"5-1 * * * *", kCronReversedRange},
      {"0 0 * * MON-SUN", kCronReversedRange},
      {"*/0 * * * *", kCronBadStep},
      {"5/ * * * *", kCronBadStep},
      {"JAN 0 * * *", kCronBadName},
      {"0 0 * FOO *", kCronBadName},
      {"0 0 * * JAN", kCronBadName},
      {"0 0 * MON *", kCronBadName},
      {"60 0 * * MONDAY", kCronOutOfRange},  // the first error met counts
      {"0 0 * * MONDAY 1", kCronInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = parse(c.text);
    EXPECT_EQ(p.result, 0u);
    EXPECT_EQ(p.status, 0);
    // The error code goes into the record's seventh word, while the status byte only says 0.
    EXPECT_EQ(p.words[6], c.error);
  }
}

// The search is strictly after the given minute, so "30 * * * *" at 10:30 fires at 11:30. Minutes
// count from midnight, so minute 23*60+59 rolls to minute 0 of the next day. When both day fields
// are restricted, either one suffices: "0 0 13 * FRI" fires on Friday 2026-12-18, before the 13th
// of the next month.
TEST_F(Cron, NextFireAcrossHourDayMonthAndLeapYearBoundaries) {
  struct Case {
    const char* text;
    int64_t year, month, day, minute;         // the moment to search after
    int64_t fire_year, fire_month, fire_day;  // the expected firing day...
    int64_t fire_minute;                      // ...and minute of it
  } cases[] = {
      {"0 * * * *", 2026, 12, 14, 10 * 60, 2026, 12, 14, 11 * 60},
      {"0 * * * *", 2026, 12, 14, 23 * 60 + 30, 2026, 12, 15, 0},
      {"0 * * * *", 2026, 12, 14, 23 * 60 + 59, 2026, 12, 15, 0},
      {"30 * * * *", 2026, 12, 14, 10 * 60 + 29, 2026, 12, 14, 10 * 60 + 30},
      {"30 * * * *", 2026, 12, 14, 10 * 60 + 30, 2026, 12, 14, 11 * 60 + 30},
      {"*/15 * * * *", 2026, 12, 14, 10 * 60 + 59, 2026, 12, 14, 11 * 60},
      {"0 0 1 * *", 2026, 1, 31, 12 * 60, 2026, 2, 1, 0},
      {"0 0 31 * *", 2026, 4, 1, 0, 2026, 5, 31, 0},  // April has no 31st
      {"0 0 1 1 *", 2026, 12, 31, 23 * 60 + 59, 2027, 1, 1, 0},
      {"0 12 29 2 *", 2025, 3, 1, 0, 2028, 2, 29, 12 * 60},
      {"0 12 29 2 *", 2028, 2, 29, 12 * 60, 2032, 2, 29, 12 * 60},  // 1,461 days on
      {"0 0 1 3 *", 2024, 2, 28, 0, 2024, 3, 1, 0},                 // past a leap day
      {"0 9 * * MON", 2026, 12, 14, 9 * 60, 2026, 12, 21, 9 * 60},
      {"0 0 13 * FRI", 2026, 12, 14, 0, 2026, 12, 18, 0},  // either day rule fires
      {"0 0 */2 * MON", 2026, 12, 14, 0, 2026, 12, 21, 0},  // '*' never restricts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " after " << c.year << "-" << c.month << "-"
                                    << c.day << " minute " << c.minute);
    // cron_next_fire reads the record this parse left at kSchedule.
    ASSERT_EQ(parse(c.text).result, 1u);
    const Memory& m = t.mem();
    m.store_u8(kStatus, 7);
    ASSERT_EQ(cron_next_fire(m, kSchedule, days_from_civil(c.year, c.month, c.day), c.minute,
                             kFire, kStatus),
              1u);
    EXPECT_EQ(m.load_u8(kStatus), 1);
    EXPECT_EQ(fire_time_day(m, kFire), days_from_civil(c.fire_year, c.fire_month, c.fire_day));
    EXPECT_EQ(fire_time_minute(m, kFire), c.fire_minute);
    // A successful search leaves the error word at zero.
    EXPECT_EQ(m.load_u64(kSchedule + 48), 0u);
  }
}

// The search window is bounded. A February 29th 1,461 days ahead is found, but one 2,922 days
// ahead is not. February 30th never occurs, so both cases end with status 0 and kCronNeverFires in
// the error word.
TEST_F(Cron, AScheduleThatNeverFiresWithinTheWindowReportsError8) {
  struct Case {
    const char* text;
    int64_t year, month, day;
  } cases[] = {
      {"0 0 30 2 *", 2026, 1, 1},
      {"0 0 29 2 *", 2096, 2, 29},  // 2100 is no leap year: the next is 2104, 2,922 days on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parse(c.text).result, 1u);
    const Memory& m = t.mem();
    m.store_u8(kStatus, 7);
    EXPECT_EQ(cron_next_fire(m, kSchedule, days_from_civil(c.year, c.month, c.day), 0, kFire,
                             kStatus),
              0u);
    EXPECT_EQ(m.load_u8(kStatus), 0);
    EXPECT_EQ(m.load_u64(kSchedule + 48), kCronNeverFires);
  }
}

// A schedule record needs more than the last 32 bytes, nine text bytes from 4 before the end
// overrun the memory, and the fire record needs more than the last 8 bytes.
TEST_F(Cron, RecordsOutsideTheMemoryFault) {
  const Memory& m = t.mem();
  EXPECT_EQ(test::fault_of([&] { cron_parse(m, kText, 9, t.size() - 32, kStatus); }), 1);
  EXPECT_EQ(test::fault_of([&] { cron_parse(m, t.size() - 4, 9, kSchedule, kStatus); }), 1);
  ASSERT_EQ(parse("0 * * * *").result, 1u);
  EXPECT_EQ(test::fault_of([&] { cron_next_fire(m, kSchedule, 0, 0, t.size() - 8, kStatus); }),
            1);
}

}  // namespace
}  // namespace vh
