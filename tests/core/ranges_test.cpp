/*
 * Tables ranges_overlap: two ranges overlap only when both are non-empty and each starts before
 * the other ends, so touching ranges such as 0+10 and 10+5 give 0. Rows near UINT64_MAX expect
 * results that a wrapping end sum would get wrong.
 */
#include "core/ranges.hpp"

#include <gtest/gtest.h>

namespace vh {
namespace {

TEST(RangesOverlap, BothNonEmptyAndEachStartingBeforeTheOtherEnds) {
  struct Case {
    uint64_t a, a_len, b, b_len;
    uint8_t overlap;
  } cases[] = {
      {0, 10, 10, 5, 0},  {10, 5, 0, 10, 0},  {0, 11, 10, 5, 1},  {10, 5, 0, 11, 1},
      {5, 1, 0, 10, 1},   {0, 10, 5, 1, 1},   {5, 0, 0, 10, 0},   {0, 10, 5, 0, 0},
      {7, 3, 7, 3, 1},    {UINT64_MAX - 1, 2, 0, 1, 0},           {0, 1, UINT64_MAX - 1, 2, 0},
      {UINT64_MAX - 4, 4, UINT64_MAX, 1, 0},                  {UINT64_MAX - 4, 4, UINT64_MAX - 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "+" << c.a_len << " " << c.b << "+" << c.b_len);
    EXPECT_EQ(ranges_overlap(c.a, c.a_len, c.b, c.b_len), c.overlap);
  }
}

}  // namespace
}  // namespace vh
