// The display formats and the cell readers they stand on, over results laid
// into the result buffer as the bridge delivers them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "web/format.hpp"
#include "web/query.hpp"
#include "web/totals.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

class Formats : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  }
  // A status-0 result of one row holding the cells, as the bridge lays it out.
  void put_row(const std::vector<std::string>& cells) {
    const Memory& m = mem();
    uint64_t at = web_layout::kApplication.query_result.offset;
    m.store_u64(at, kQueryOk);
    m.store_u64(at + 8, 1);
    m.store_u64(at + 16, cells.size());
    at += kQueryResultHeadBytes;
    for (const std::string& c : cells) {
      m.store_u64(at, c.size());
      m.fill(at + 8, round_up8(c.size()), 0);
      m.copy_in(at + 8, c.data(), c.size());
      at += 8 + round_up8(c.size());
    }
  }
  // What an appender wrote, from an empty page body.
  template <typename Append>
  std::string written(Append append) {
    const uint64_t before = page_body().size();
    append();
    return page_body().substr(before);
  }
};

TEST_F(Formats, MoneyIsDollarsGroupedByThreeWithTwoDigitsOfCents) {
  const struct {
    int64_t cents;
    const char* shown;
    const char* plain;
  } cases[] = {{0, "$0.00", "0.00"},
               {5, "$0.05", "0.05"},
               {7, "$0.07", "0.07"},
               {100, "$1.00", "1.00"},
               {100'000, "$1,000.00", "1000.00"},
               {123'456, "$1,234.56", "1234.56"},
               {123'456'789, "$1,234,567.89", "1234567.89"},
               {-5, "-$0.05", "-0.05"},
               {-123'405, "-$1,234.05", "-1234.05"},
               {INT64_MIN, "-$92,233,720,368,547,758.08", "-92233720368547758.08"},
               {INT64_MAX, "$92,233,720,368,547,758.07", "92233720368547758.07"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cents);
    EXPECT_EQ(written([&] { web::html_append_money(mem(), c.cents); }), c.shown);
    EXPECT_EQ(written([&] { web::html_append_money_plain(mem(), c.cents); }), c.plain);
  }
}

TEST_F(Formats, GroupedNumbers) {
  const struct {
    uint64_t value;
    const char* shown;
  } cases[] = {{0, "0"},           {999, "999"},           {1'000, "1,000"},
               {1'005, "1,005"},   {1'234'567, "1,234,567"}, {1'000'000'000, "1,000,000,000"},
               {UINT64_MAX, "18,446,744,073,709,551,615"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(written([&] { web::html_append_grouped(mem(), c.value); }), c.shown);
  }
}

TEST_F(Formats, SizesInWholeKibibytesAPartCountingAsAWholeOne) {
  const struct {
    int64_t bytes;
    const char* shown;
  } cases[] = {{0, "0"},       {1, "1"},          {1'024, "1"}, {1'025, "2"}, {31'457'280, "30720"},
               {INT64_MAX, "9007199254740992"}, {-1, "18014398509481984"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(written([&] { web::html_append_kibibytes(mem(), c.bytes); }), c.shown);
  }
}

// A total a page adds up is held at the 64-bit bounds instead of passing them.
TEST(Totals, SumsAndDifferencesAreHeldAtTheBounds) {
  const struct {
    int64_t a, b, sum, difference;
  } cases[] = {{2, 3, 5, -1},
               {-2, 3, 1, -5},
               {INT64_MAX, 0, INT64_MAX, INT64_MAX},
               {INT64_MAX, 1, INT64_MAX, INT64_MAX - 1},
               {INT64_MAX, INT64_MAX, INT64_MAX, 0},
               {INT64_MAX, -1, INT64_MAX - 1, INT64_MAX},
               {0, INT64_MAX, INT64_MAX, -INT64_MAX},
               {-2, INT64_MAX, INT64_MAX - 2, INT64_MIN},
               {INT64_MIN, -1, INT64_MIN, INT64_MIN + 1},
               {INT64_MIN, INT64_MIN, INT64_MIN, 0},
               {0, INT64_MIN, INT64_MIN, INT64_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + ", " + std::to_string(c.b));
    EXPECT_EQ(web::total_add(c.a, c.b), c.sum);
    EXPECT_EQ(web::total_less(c.a, c.b), c.difference);
  }
}

TEST_F(Formats, DaysRelativeToToday) {
  const struct {
    const char* cell;
    const char* shown;
  } cases[] = {{"0", "today"},     {"1", "1 day"},         {"-1", "1 day ago"}, {"14", "14 days"},
               {"-30", "30 days ago"}, {"", ""},           {"-9223372036854775808", "9223372036854775808 days ago"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    put_row({c.cell});
    EXPECT_EQ(written([&] { web::html_relative_days(mem(), 0, 0); }), c.shown);
  }
}

TEST_F(Formats, AStatePillCarriesItsTextTwiceEscapedOnce) {
  put_row({"reqs met", "it's <b>"});
  EXPECT_EQ(written([&] { web::html_state_pill(mem(), 0, 0); }),
            "<span class=pill data-s='reqs met'>reqs met</span>");
  EXPECT_EQ(written([&] { web::html_state_pill(mem(), 0, 1); }),
            "<span class=pill data-s='it&#39;s &lt;b&gt;'>it&#39;s &lt;b&gt;</span>");
}

TEST_F(Formats, CellsAreReadInsideTheResultAndNumbersNeverOverflow) {
  put_row({"-15", "007", "", "99999999999999999999999", "open"});
  EXPECT_EQ(web::result_cell_int(mem(), 0, 0), -15);
  EXPECT_EQ(web::result_cell_int(mem(), 0, 1), 7);
  EXPECT_EQ(web::result_cell_int(mem(), 0, 2), 0);
  web::result_cell_int(mem(), 0, 3);  // wraps in unsigned arithmetic, no signed overflow
  // A row or column outside the result is an empty cell.
  for (const auto& [row, column] : {std::pair{0, 5}, std::pair{1, 0}, std::pair{7, 9}}) {
    EXPECT_EQ(web::result_cell(mem(), row, column).length, 0u);
    EXPECT_EQ(web::result_cell_int(mem(), row, column), 0);
  }
  // Reading backwards after forwards finds the same cells.
  EXPECT_EQ(web::result_cell(mem(), 0, 4).length, 4u);
  EXPECT_EQ(web::result_cell_int(mem(), 0, 0), -15);
}

}  // namespace
}  // namespace vh::test
