/*
 * Parses five-field cron expressions into a schedule record and searches it for the next firing
 * minute. The record holds one bit mask per field at word field, then a restricted-flags word, the
 * first error met and a work word used as the found byte of searches. cron_parse splits the text
 * at spaces into fields, fields at commas into items, and items into range and step. Every level
 * writes into the same record, and after any error no item sets bits. cron_next_fire scans days
 * through cron_first_in_day, which asks cron_day_matches whether a date qualifies.
 */
#include "core/cron.hpp"

#include "core/bytes.hpp"
#include "core/calendar.hpp"

namespace vh {
namespace {

// These are word indices after the field masks. The restricted word carries the two flag bits
// defined below it.
constexpr uint64_t kRestrictedWord = 5;
constexpr uint64_t kErrorWord = 6;
constexpr uint64_t kWorkWord = 7;
constexpr uint64_t kRestrictedDayOfMonth = 1;
constexpr uint64_t kRestrictedWeekday = 2;

constexpr uint64_t kMinutesPerHour = 60;
constexpr uint64_t kHoursPerDay = 24;
constexpr uint64_t kMinutesPerDay = kMinutesPerHour * kHoursPerDay;

struct FieldRange {
  uint64_t lowest;
  uint64_t highest;
};
// These are inclusive bounds in field order. The weekday range admits both 0 and 7, and
// cron_set_bits folds 7 into bit 0.
constexpr FieldRange kFieldRanges[kCronFieldCount] = {{0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 7}};

// Three upper-case letters packed into one number, first letter highest.
constexpr uint32_t pack_name(uint8_t a, uint8_t b, uint8_t c) {
  // Input letters pass through upper_letter before packing, so "jan", "Jan" and "JAN" all compare
  // equal.
  return (uint32_t{a} << 16) | (uint32_t{b} << 8) | c;
}
constexpr uint32_t pack_name(const char (&s)[4]) {
  return pack_name(static_cast<uint8_t>(s[0]), static_cast<uint8_t>(s[1]),
                   static_cast<uint8_t>(s[2]));
}
constexpr uint32_t kMonthNames[12] = {pack_name("JAN"), pack_name("FEB"), pack_name("MAR"),
                                      pack_name("APR"), pack_name("MAY"), pack_name("JUN"),
                                      pack_name("JUL"), pack_name("AUG"), pack_name("SEP"),
                                      pack_name("OCT"), pack_name("NOV"), pack_name("DEC")};
constexpr uint32_t kWeekdayNames[7] = {pack_name("SUN"), pack_name("MON"), pack_name("TUE"),
                                       pack_name("WED"), pack_name("THU"), pack_name("FRI"),
                                       pack_name("SAT")};

uint8_t upper_letter(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b; }

// A shift of 64 or more gives 0, so an out-of-range value sets or tests no bit instead of shifting
// past the word.
constexpr uint64_t bit(uint64_t n) { return n < 64 ? uint64_t{1} << n : 0; }
constexpr bool bit_set(uint64_t mask, uint64_t n) { return (mask & bit(n)) != 0; }

uint64_t word_at(uint64_t schedule, uint64_t word) { return schedule + 8 * word; }

uint64_t error_of(const Memory& m, uint64_t schedule) {
  return m.load_u64(word_at(schedule, kErrorWord));
}
void record_error(const Memory& m, uint64_t schedule, CronError error) {
  // Only the first error is kept, and later ones leave the word unchanged.
  if (error_of(m, schedule) == kCronNoError) m.store_u64(word_at(schedule, kErrorWord), error);
}

// The index of the first byte at or after from that is not SP.
uint64_t skip_spaces(const uint8_t* p, uint64_t length, uint64_t from) {
  while (from < length && p[from] == ' ') ++from;
  return from;
}

// The offset of the first byte in the range, its length when there is none;
// found says which.
uint64_t find_in(const Memory& m, uint64_t text, uint64_t length, uint8_t byte,
                 uint64_t schedule, bool* found) {
  // The found byte of the search lands in the schedule's work word.
  uint64_t work = word_at(schedule, kWorkWord);
  uint64_t index = bytes_find_byte(m, text, length, byte, work);
  *found = m.load_u8(work) == 1;
  return index;
}

FieldRange range_of(uint64_t field) {
  // An unknown field gets lowest 1 and highest 0, so every item fails the range checks and sets
  // nothing.
  return field < kCronFieldCount ? kFieldRanges[field] : FieldRange{1, 0};
}

}  // namespace

uint64_t cron_parse_number(const Memory& m, uint64_t text, uint64_t length, uint64_t schedule) {
  const uint8_t* p = m.bytes(text, length);
  if (length == 0) {
    record_error(m, schedule, kCronEmpty);
    return 0;
  }
  uint64_t value = 0;
  for (uint64_t i = 0; i < length; ++i) {
    if (!ascii_is_digit(p[i])) {
      record_error(m, schedule, kCronInvalid);
      break;
    }
    uint64_t digit = p[i] - '0';
    // A number of 2^64 or more is refused, never wrapped into a small value.
    if (value > (UINT64_MAX - digit) / 10) {
      record_error(m, schedule, kCronOutOfRange);
      break;
    }
    // Example: with value 1,844,674,407,370,955,161, digit 6 is refused because (2^64 − 1 − 6) /
    // 10 is one less, while digit 5 is accepted and gives 2^64 − 1.
    value = value * 10 + digit;
  }
  // After an error the digits read so far are returned, so callers judge success by the error
  // word, not by the value.
  return value;
}

uint64_t cron_parse_value(const Memory& m, uint64_t text, uint64_t length, uint64_t field,
                          uint64_t schedule) {
  const uint8_t* p = m.bytes(text, length);
  if (length > 0 && ascii_is_digit(p[0])) return cron_parse_number(m, text, length, schedule);
  if (length != 3) {
    record_error(m, schedule, kCronInvalid);
    return 0;
  }
  uint32_t name = pack_name(upper_letter(p[0]), upper_letter(p[1]), upper_letter(p[2]));
  // Months map to 1 to 12 and weekdays to 0 to 6, Sunday first. A name in any other field is a bad
  // name.
  if (field == kCronMonth) {
    for (uint64_t i = 0; i < 12; ++i)
      if (kMonthNames[i] == name) return i + 1;
  } else if (field == kCronWeekday) {
    for (uint64_t i = 0; i < 7; ++i)
      if (kWeekdayNames[i] == name) return i;
  }
  record_error(m, schedule, kCronBadName);
  return 0;
}

void cron_set_bits(const Memory& m, uint64_t schedule, uint64_t field, uint64_t start,
                   uint64_t end, uint64_t step) {
  uint64_t at = word_at(schedule, field);
  uint64_t mask = m.load_u64(at);
  // Example: minutes 0 to 59 with step 15 set 0, 15, 30 and 45. At 45, 59 − 45 = 14 is below 15,
  // so the loop stops.
  for (uint64_t v = start; v <= end;) {
    mask |= bit(field == kCronWeekday && v == 7 ? 0 : v);
    // Stops before the next value would pass end, so a huge step never wraps.
    if (step == 0 || end - v < step) break;
    v += step;
  }
  m.store_u64(at, mask);
}

uint64_t cron_parse_item(const Memory& m, uint64_t text, uint64_t length, uint64_t field,
                         uint64_t schedule) {
  const uint8_t* p = m.bytes(text, length);
  FieldRange range = range_of(field);

  uint64_t step = 1;
  bool has_step = false;
  // Without "/" the whole item is the body, and body_length equals length.
  uint64_t body_length = find_in(m, text, length, '/', schedule, &has_step);
  if (has_step) {
    uint64_t step_length = length - body_length - 1;
    if (step_length == 0) {
      record_error(m, schedule, kCronBadStep);
    } else {
      step = cron_parse_number(m, text + body_length + 1, step_length, schedule);
      // A step of 0 would set a single value repeatedly, so it is refused.
      if (step == 0) record_error(m, schedule, kCronBadStep);
    }
  }

  uint64_t start = 0, end = 0;
  if (body_length == 0) {
    record_error(m, schedule, kCronEmpty);
  } else if (p[0] == '*') {
    if (body_length == 1) {
      start = range.lowest;
      end = range.highest;
    } else {
      record_error(m, schedule, kCronInvalid);
    }
  } else {
    // A '-' at the first byte is no range separator.
    bool is_range = false;
    // The search starts at byte 1, and 1 is added back to make dash an index into the whole item.
    uint64_t dash = 1 + find_in(m, text + 1, body_length - 1, '-', schedule, &is_range);
    if (is_range) {
      start = cron_parse_value(m, text, dash, field, schedule);
      uint64_t end_length = body_length - dash - 1;
      if (end_length == 0)
        record_error(m, schedule, kCronInvalid);
      else
        end = cron_parse_value(m, text + dash + 1, end_length, field, schedule);
    } else {
      start = cron_parse_value(m, text, body_length, field, schedule);
      // A single value with a step runs to the top of the field: "5/20" in minutes sets 5, 25 and
      // 45. Without a step it sets only itself.
      end = step == 1 ? start : range.highest;
    }
  }

  // The error word is shared by the whole schedule, so once any item has failed, later items
  // validate nothing and set no bits.
  if (error_of(m, schedule) == kCronNoError) {
    if (start > end)
      record_error(m, schedule, kCronReversedRange);
    else if (start < range.lowest || end > range.highest)
      record_error(m, schedule, kCronOutOfRange);
    else
      cron_set_bits(m, schedule, field, start, end, step);
  }
  return step;
}

void cron_parse_field(const Memory& m, uint64_t text, uint64_t length, uint64_t field,
                      uint64_t schedule) {
  const uint8_t* p = m.bytes(text, length);
  if (length == 0) {
    record_error(m, schedule, kCronEmpty);
    return;
  }
  // Every piece between commas is an item, the empty ones too.
  uint64_t pos = 0;
  for (;;) {
    bool more = false;
    // The pieces of ",," or a trailing comma are empty items and record kCronEmpty.
    uint64_t item_length = find_in(m, text + pos, length - pos, ',', schedule, &more);
    cron_parse_item(m, text + pos, item_length, field, schedule);
    if (!more) break;
    pos += item_length + 1;
  }
  if (p[0] != '*') {
    uint64_t at = word_at(schedule, kRestrictedWord);
    if (field == kCronDayOfMonth) m.store_u64(at, m.load_u64(at) | kRestrictedDayOfMonth);
    if (field == kCronWeekday) m.store_u64(at, m.load_u64(at) | kRestrictedWeekday);
  }
}

uint64_t cron_parse(const Memory& m, uint64_t text, uint64_t length, uint64_t schedule,
                    uint64_t status_out) {
  const uint8_t* p = m.bytes(text, length);
  // Clearing the whole record empties every mask, the restricted flags and the error word before
  // any field is read.
  m.fill(schedule, kCronScheduleRecordSize, 0);
  m.bytes(status_out, 1);
  uint64_t pos = 0;
  bool all_fields = true;
  for (uint64_t field = 0; field < kCronFieldCount; ++field) {
    // Runs of spaces between fields are skipped. Reaching the end before the fifth field means too
    // few fields.
    pos = skip_spaces(p, length, pos);
    if (pos == length) {
      record_error(m, schedule, kCronWrongFieldCount);
      all_fields = false;
      break;
    }
    bool found = false;
    // A field ends at the next space or at the end of the text.
    uint64_t field_length = find_in(m, text + pos, length - pos, ' ', schedule, &found);
    cron_parse_field(m, text + pos, field_length, field, schedule);
    pos += field_length;
  }
  // Trailing spaces are allowed, but any other remaining text counts as a sixth field.
  if (all_fields && skip_spaces(p, length, pos) < length)
    record_error(m, schedule, kCronWrongFieldCount);
  uint64_t ok = error_of(m, schedule) == kCronNoError ? 1 : 0;
  m.store_u8(status_out, static_cast<uint8_t>(ok));
  return ok;
}

uint64_t cron_day_matches(const Memory& m, uint64_t schedule, int64_t year, int64_t month,
                          int64_t day) {
  m.bytes(schedule, kCronScheduleRecordSize);
  // Negative parts are refused before they are cast to unsigned.
  if (month < 0 || day < 0) return 0;
  if (!bit_set(m.load_u64(word_at(schedule, kCronMonth)), static_cast<uint64_t>(month))) return 0;
  uint64_t restricted = m.load_u64(word_at(schedule, kRestrictedWord));
  bool day_restricted = (restricted & kRestrictedDayOfMonth) != 0;
  bool weekday_restricted = (restricted & kRestrictedWeekday) != 0;
  bool day_hit = bit_set(m.load_u64(word_at(schedule, kCronDayOfMonth)), static_cast<uint64_t>(day));
  uint64_t weekday = static_cast<uint64_t>(weekday_from_days(days_from_civil(year, month, day)));
  bool weekday_hit = bit_set(m.load_u64(word_at(schedule, kCronWeekday)), weekday);
  // When both day fields are restricted, either one is enough: "0 0 1 * MON" fires on the 1st and
  // on every Monday. When neither is restricted, any day of a matching month qualifies.
  if (day_restricted && weekday_restricted) return day_hit || weekday_hit ? 1 : 0;
  if (day_restricted) return day_hit ? 1 : 0;
  if (weekday_restricted) return weekday_hit ? 1 : 0;
  return 1;
}

uint64_t cron_first_in_day(const Memory& m, uint64_t schedule, int64_t day_number,
                           uint64_t from_minute, uint64_t fire_time_out) {
  m.bytes(fire_time_out, kFireTimeRecordSize);
  CivilDate date = civil_from_days(day_number);
  if (!cron_day_matches(m, schedule, date.year, date.month, date.day)) return 0;
  uint64_t minutes = m.load_u64(word_at(schedule, kCronMinute));
  uint64_t hours = m.load_u64(word_at(schedule, kCronHour));
  // Example: from_minute 125 starts at hour 2, minute 5, and later hours start at minute 0. A
  // from_minute of 1440 or more leaves no hour to try.
  uint64_t first_hour = from_minute / kMinutesPerHour;
  for (uint64_t hour = first_hour; hour < kHoursPerDay; ++hour) {
    if (!bit_set(hours, hour)) continue;
    uint64_t minute = hour == first_hour ? from_minute % kMinutesPerHour : 0;
    for (; minute < kMinutesPerHour; ++minute) {
      if (!bit_set(minutes, minute)) continue;
      m.store_i64(fire_time_out, day_number);
      // The stored minute counts from midnight: hour 2, minute 5 stores 125.
      m.store_i64(fire_time_out + 8, static_cast<int64_t>(hour * kMinutesPerHour + minute));
      return 1;
    }
  }
  return 0;
}

uint64_t cron_next_fire(const Memory& m, uint64_t schedule, int64_t day_number,
                        int64_t minute_of_day, uint64_t fire_time_out, uint64_t status_out) {
  m.bytes(status_out, 1);
  // Day arithmetic in unsigned words: defined for every input, exact for real days.
  uint64_t day = static_cast<uint64_t>(day_number);
  // The search starts strictly after the given minute, so minute 1439 moves on to minute 0 of the
  // next day.
  uint64_t from = static_cast<uint64_t>(minute_of_day) + 1;
  if (from >= kMinutesPerDay) {
    day += 1;
    from = 0;
  }
  // The search gives up after kCronSearchDays days, and every day after the first is searched from
  // minute 0.
  for (uint64_t tried = 0; tried < kCronSearchDays; ++tried, ++day, from = 0) {
    if (cron_first_in_day(m, schedule, static_cast<int64_t>(day), from, fire_time_out)) {
      m.store_u8(status_out, 1);
      return 1;
    }
  }
  // The schedule is marked as never firing, unless it already holds an earlier error.
  record_error(m, schedule, kCronNeverFires);
  m.store_u8(status_out, 0);
  return 0;
}

// A FireTime record holds the day number in word 0 and the minute of the day at offset 8.
int64_t fire_time_day(const Memory& m, uint64_t fire_time) { return m.load_i64(fire_time); }
int64_t fire_time_minute(const Memory& m, uint64_t fire_time) {
  return m.load_i64(fire_time + 8);
}

}  // namespace vh
