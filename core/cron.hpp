// Five-field cron schedules: parsing into bit masks, and the next minute a
// schedule fires, in minutes since 1970-01-01 UTC. The engine has no clock and
// no time zone; every date is a proleptic Gregorian UTC date.
//
// A CronSchedule record is eight u64 words:
//   0 minutes   bit m for minute m (0-59)
//   1 hours     bit h for hour h (0-23)
//   2 days      bit d for day of the month d (1-31)
//   3 months    bit m for month m (1-12)
//   4 weekdays  bit w for weekday w (0-6, 0 = Sunday; 7 is stored as bit 0)
//   5 restricted  bit 0: day-of-month field restricted; bit 1: weekday field
//   6 error     the first CronError met, 0 when none
//   7 work      one byte for the parser's byte searches
// A FireTime record is two i64 words: the day (days since 1970-01-01) and the
// minute of that day (0-1439).
//
// Parsing never faults on bad text: the first error is recorded in the error
// word and later ones are ignored; once an error is recorded no more bits are
// set.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

inline constexpr uint64_t kCronScheduleRecordSize = 64;
inline constexpr uint64_t kFireTimeRecordSize = 16;

enum CronField : uint64_t {
  kCronMinute = 0,
  kCronHour = 1,
  kCronDayOfMonth = 2,
  kCronMonth = 3,
  kCronWeekday = 4,
};
inline constexpr uint64_t kCronFieldCount = 5;

enum CronError : uint64_t {
  kCronNoError = 0,
  kCronWrongFieldCount = 1,   // not exactly five fields
  kCronEmpty = 2,             // an empty field, list item or number
  kCronInvalid = 3,           // an invalid character or number
  kCronOutOfRange = 4,        // a value outside the field's range, or too large for 64 bits
  kCronReversedRange = 5,     // a range whose start is above its end
  kCronBadStep = 6,           // a step that is missing or 0
  kCronBadName = 7,           // a three-letter text that is no name allowed in its field
  kCronNeverFires = 8,        // no firing minute within the search window
};

// Days searched by cron_next_fire before it gives up.
inline constexpr uint64_t kCronSearchDays = 1'500;

// Parses the whole expression into the schedule (zeroed first). Answers 1 and
// writes 1 to the status byte when it parsed, else 0 and 0.
uint64_t cron_parse(const Memory& m, uint64_t text, uint64_t length, uint64_t schedule,
                    uint64_t status_out);
// One field: a ','-separated list of items.
void cron_parse_field(const Memory& m, uint64_t text, uint64_t length, uint64_t field,
                      uint64_t schedule);
// One list item (a value, a range, '*', each with an optional "/step"); sets
// its bits and answers its step.
uint64_t cron_parse_item(const Memory& m, uint64_t text, uint64_t length, uint64_t field,
                         uint64_t schedule);
// One value: a decimal number, or a three-letter name in the month and weekday fields.
uint64_t cron_parse_value(const Memory& m, uint64_t text, uint64_t length, uint64_t field,
                          uint64_t schedule);
// The unsigned decimal value of the whole text.
uint64_t cron_parse_number(const Memory& m, uint64_t text, uint64_t length, uint64_t schedule);
// ORs the bits start, start + step, ... up to end into the field's mask.
void cron_set_bits(const Memory& m, uint64_t schedule, uint64_t field, uint64_t start,
                   uint64_t end, uint64_t step);

// 1 when the date passes the month mask and the day rule.
uint64_t cron_day_matches(const Memory& m, uint64_t schedule, int64_t year, int64_t month,
                          int64_t day);
// 1 and the first matching minute at or after from_minute on that day, else 0.
uint64_t cron_first_in_day(const Memory& m, uint64_t schedule, int64_t day_number,
                           uint64_t from_minute, uint64_t fire_time_out);
// 1 and the first matching minute strictly after the given one (status 1);
// else 0, status 0 and the error kCronNeverFires.
uint64_t cron_next_fire(const Memory& m, uint64_t schedule, int64_t day_number,
                        int64_t minute_of_day, uint64_t fire_time_out, uint64_t status_out);

int64_t fire_time_day(const Memory& m, uint64_t fire_time);
int64_t fire_time_minute(const Memory& m, uint64_t fire_time);

}  // namespace vh
