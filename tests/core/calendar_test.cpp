#include "core/calendar.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

TEST(Calendar, KnownDates) {
  struct Case {
    int64_t year, month, day, day_number, weekday;
  } cases[] = {
      {1970, 1, 1, 0, 4},               // the epoch, a Thursday
      {1969, 12, 31, -1, 3},
      {2000, 2, 29, 11'016, 2},         // a leap day of a 400-year leap year
      {2024, 2, 29, 19'782, 4},
      {1900, 2, 28, -25'509, 3},        // 1900 is no leap year...
      {1900, 3, 1, -25'508, 4},         // ...so March follows February 28th
      {2100, 3, 1, 47'541, 1},
      {1600, 2, 29, -135'081, 2},
      {2026, 12, 14, 20'801, 1},
      {1, 1, 1, -719'162, 1},
      {0, 2, 29, -719'469, 2},          // year 0 (1 BC) is a leap year
      {9999, 12, 31, 2'932'896, 5},
      {-32'800, 3, 1, -12'699'422, 3},  // the lowest date the arithmetic covers
  };
  TestMemory t(64);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.day_number);
    EXPECT_EQ(weekday_from_days(c.day_number), c.weekday);
    t.mem().fill(0, 64, 0xAA);
    ASSERT_EQ(civil_from_days(t.mem(), c.day_number, 8), 3u);
    EXPECT_EQ(civil_date_year(t.mem(), 8), c.year);
    EXPECT_EQ(civil_date_month(t.mem(), 8), c.month);
    EXPECT_EQ(civil_date_day(t.mem(), 8), c.day);
    EXPECT_EQ(t.mem().load_u64(0), 0xAAAA'AAAA'AAAA'AAAAu);  // nothing outside the record
    EXPECT_EQ(t.mem().load_u64(32), 0xAAAA'AAAA'AAAA'AAAAu);
  }
}

TEST(Calendar, AnImpossibleDateRollsIntoTheNextMonth) {
  EXPECT_EQ(days_from_civil(2026, 4, 31), days_from_civil(2026, 5, 1));
  EXPECT_EQ(days_from_civil(1900, 2, 29), days_from_civil(1900, 3, 1));
}

// Against the standard library's own calendar, over the years it covers, and
// round trips across the whole range the arithmetic is meant for.
TEST(Calendar, AgreesWithTheStandardCalendarAndRoundTrips) {
  using namespace std::chrono;
  const int64_t lowest = days_from_civil(-32'767, 1, 1);
  const int64_t highest = days_from_civil(32'767, 12, 31);
  auto check = [](int64_t n) {
    sys_days sd{days{n}};
    year_month_day ymd{sd};
    CivilDate d = civil_from_days(n);
    ASSERT_EQ(d.year, static_cast<int>(ymd.year())) << n;
    ASSERT_EQ(d.month, static_cast<unsigned>(ymd.month())) << n;
    ASSERT_EQ(d.day, static_cast<unsigned>(ymd.day())) << n;
    ASSERT_EQ(weekday_from_days(n), weekday{sd}.c_encoding()) << n;
    ASSERT_EQ(days_from_civil(d.year, d.month, d.day), n);
  };
  for (int64_t n = -800'000; n <= 800'000; ++n) check(n);  // every day, years -220 to 4160
  for (int64_t n = lowest; n <= highest; n += 997) check(n);
  check(lowest);
  check(highest);
  for (int64_t n = -12'699'422; n < -12'699'422 + 3'000; ++n) {
    CivilDate d = civil_from_days(n);
    ASSERT_EQ(days_from_civil(d.year, d.month, d.day), n);
  }
  for (int64_t n = 100'000'000; n < 100'003'000; ++n) {  // far in the future
    CivilDate d = civil_from_days(n);
    ASSERT_EQ(days_from_civil(d.year, d.month, d.day), n);
  }
}

}  // namespace
}  // namespace vh
