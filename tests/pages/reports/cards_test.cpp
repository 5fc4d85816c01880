// The Cards page over a small fixture: which accounts are cards, whether each
// counts toward 5/24, the next annual fee date and the days to it, the
// statement day, requirements and bonus, and the yearly fee total.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pages/reports/report_fixture.hpp"

namespace vh::test {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t day_number(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

struct Date {
  int64_t y = 0, m = 0, d = 0;
  int64_t number() const { return day_number(y, m, d); }
  std::string text() const {
    char out[16];
    std::snprintf(out, sizeof out, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                  static_cast<long long>(d));
    return out;
  }
};

Date parse(const std::string& text) {
  return {std::stoll(text.substr(0, 4)), std::stoll(text.substr(5, 2)), std::stoll(text.substr(8, 2))};
}

// The anniversary in year y; a day the month does not have runs on into the
// next month (the 29th of February of a common year is the 1st of March).
Date anniversary(const Date& opened, int64_t y) {
  const Date next_month = opened.m == 12 ? Date{y + 1, 1, 1} : Date{y, opened.m + 1, 1};
  const int64_t length = next_month.number() - day_number(y, opened.m, 1);
  if (opened.d <= length) return {y, opened.m, opened.d};
  return {next_month.y, next_month.m, opened.d - length};
}

// The next annual fee of a card opened then, seen from today, and the days to it.
std::pair<std::string, std::string> next_fee(const std::string& opened_on, const std::string& today_text) {
  const Date opened = parse(opened_on), today = parse(today_text);
  Date next = anniversary(opened, today.y);
  if (next.number() < today.number()) next = anniversary(opened, today.y + 1);
  return {next.text(), std::to_string(next.number() - today.number())};
}

class Cards : public ReportPages {};

TEST_F(Cards, TheCountAndTheNextFeeOfEveryCard) {
  run("INSERT INTO institutions (id, name) VALUES (1, 'Chase'), (2, 'Amex');"
      "INSERT INTO entities (id, name) VALUES (1, 'Ada'), (2, 'Bo');"
      "INSERT INTO accounts (id, institution_id, entity_id, label, kind, status, opened_on, annual_fee_cents,"
      " statement_close_day, is_deleted, account_number, routing_number) VALUES"
      " (1, 1, 1, 'Sapphire', 'credit', 'open', date('now', '+10 days', '-2 years'), 9500, 12, 0, '', ''),"
      " (2, 1, 1, 'Ink', 'Business Credit', 'open', date('now', '-1 year'), 0, 0, 0, '', ''),"
      " (3, 2, 2, 'Old Freedom', 'credit', 'closed', date('now', '-3 years'), 4900, 3, 0, '', ''),"
      " (4, 2, 2, 'Union Checking', 'credit union checking', 'open', date('now', '-1 year', '-1 day'), 1200,"
      "  28, 0, '', ''),"
      " (5, 1, 1, 'Gone', 'credit', 'open', date('now', '-1 year'), 7000, 1, 1, '', ''),"
      " (6, 1, 1, 'Checking', 'checking', 'open', date('now', '-1 year'), 0, 0, 0, '', ''),"
      " (7, 2, 1, 'Biz Gold', 'BUSINESS credit card', 'open', '', 25000, 0, 0, '', '');"
      "INSERT INTO requirements (account_id, label, status, is_deleted) VALUES"
      " (1, 'spend', 'done', 0), (1, 'hold', 'open', 0), (1, 'removed', 'open', 1);"
      "INSERT INTO offers (account_id, name, reward_cents, reward_points, posted_on, posted_cents, is_deleted)"
      " VALUES (1, 'a', 75000, 0, '', 0, 0),"
      " (2, 'b', 0, 90000, '2025-01-01', 0, 0),"
      " (4, 'c', 20000, 0, '2025-02-01', 20000, 0), (4, 'removed', 5000, 0, '', 0, 1),"
      " (7, 'd', 0, 60000, '', 0, 0)");
  const std::string today = sql("SELECT date('now')");
  const auto opened = [&](int id) { return sql("SELECT opened_on FROM accounts WHERE id = " + std::to_string(id)); };
  const auto [sapphire_due, sapphire_days] = next_fee(opened(1), today);
  const auto [union_due, union_days] = next_fee(opened(4), today);

  const Reply r = page("/cards");
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(has(r, "<title>Cards &middot; Varnholt</title>"));
  EXPECT_TRUE(has(r, "<a href=/cards aria-current=page>Cards</a>"));
  // Closed cards first, then the open ones, latest opened first; a card
  // without an opening date last. Removed accounts and non-cards are left out.
  const std::vector<std::vector<std::string>> expected = {
      {"Old Freedom", "Amex", "Bo", "personal closed", opened(3), "$49.00", "", "", "3", "0 of 0", "&mdash;"},
      {"Ink", "Chase", "Ada", "business", opened(2), "&mdash;", "", "", "&mdash;", "0 of 0", "90000 pts"},
      {"Union Checking", "Amex", "Bo", "personal", opened(4), "$12.00", union_due, union_days, "28", "0 of 0",
       "$200.00"},
      {"Sapphire", "Chase", "Ada", "personal", opened(1), "$95.00", sapphire_due, sapphire_days, "12", "1 of 2",
       "$750.00 promised"},
      {"Biz Gold", "Amex", "Ada", "business", "", "$250.00", "", "", "&mdash;", "0 of 0", "60000 pts promised"},
  };
  EXPECT_EQ(table_rows(r.body), expected);
  EXPECT_TRUE(has(r, "<tr><td class=name><a href=/account?id=3>Old Freedom</a></td>"));
  // The closed card's fee is shown but not counted.
  EXPECT_TRUE(has(r, "</tbody></table><p class=bal>Annual fees on open cards: <strong>$357.00</strong> a year</p>"
                     "<p class=foot>"));
}

// The Bonus cell: once nothing awaits payment, what posted; while something
// awaits, the promise of the offers that were not denied. A denied offer
// (no posting date, the status "denied") promises nothing, in cash or points.
TEST_F(Cards, TheBonusCellLeavesOutWhatADeniedOfferPromised) {
  struct Offer {
    const char* status;
    bool posted;
    int reward_cents;
    int points;
    int posted_cents;
  };
  const Offer kPosted{"posted", true, 20000, 0, 20000}, kDenied{"denied", false, 5000, 0, 0},
      kAwaiting{"open", false, 30000, 0, 0}, kDeniedReferral{"denied", false, 4000, 0, 0},
      kPostedPoints{"posted", true, 0, 60000, 0}, kDeniedPoints{"denied", false, 0, 15000, 0},
      kAwaitingPoints{"open", false, 0, 80000, 0};
  const auto promised = [](const std::string& what) { return what + " <span class=none>promised</span>"; };
  struct Case {
    const char* label;
    std::vector<Offer> offers;
    std::string cell;  // the cell's markup
  };
  const std::vector<Case> cases = {
      {"posted only", {kPosted}, "$200.00"},
      {"posted and denied", {kPosted, kDenied}, "$200.00"},
      {"awaiting and denied", {kAwaiting, kDeniedReferral}, promised("$300.00")},
      {"awaiting, posted and denied", {kAwaiting, kPosted, kDenied}, promised("$500.00")},
      {"denied only", {kDenied}, "&mdash;"},
      {"none", {}, "&mdash;"},
      {"posted points and denied points", {kPostedPoints, kDeniedPoints}, "60000 pts"},
      {"awaiting points and denied points", {kAwaitingPoints, kDeniedPoints}, promised("80000 pts")},
      {"denied points only", {kDeniedPoints}, "&mdash;"},
  };
  run("INSERT INTO institutions (id, name) VALUES (1, 'Chase'); INSERT INTO entities (id, name) VALUES (1, 'Ada')");
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    run("INSERT INTO accounts (id, institution_id, entity_id, label, kind, opened_on, account_number, routing_number)"
        " VALUES (" + id + ", 1, 1, '" + cases[i].label + "', 'credit', date('now', '-" + id + " days'), '', '')");
    for (const Offer& o : cases[i].offers)
      run("INSERT INTO offers (account_id, name, status, posted_on, reward_cents, reward_points, posted_cents) VALUES (" +
          id + ", 'bonus', '" + o.status + "', " + (o.posted ? "date('now')" : "''") + ", " +
          std::to_string(o.reward_cents) + ", " + std::to_string(o.points) + ", " + std::to_string(o.posted_cents) + ")");
  }
  const Reply r = page("/cards");
  ASSERT_EQ(r.status, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const size_t at = r.body.find(std::string(">") + c.label + "</a>");
    ASSERT_NE(at, std::string::npos);
    const std::string row = r.body.substr(at, r.body.find("</tr>", at) - at);
    // The Bonus cell is the row's last.
    EXPECT_EQ(row.substr(row.rfind("<td class=num>")), "<td class=num>" + c.cell + "</td>");
  }
}

TEST_F(Cards, ANextFeeDueTodayIsZeroDaysAway) {
  run("INSERT INTO institutions (id, name) VALUES (1, 'Chase'); INSERT INTO entities (id, name) VALUES (1, 'Ada');"
      "INSERT INTO accounts (institution_id, entity_id, label, kind, opened_on, annual_fee_cents, account_number,"
      " routing_number) VALUES (1, 1, 'Today', 'credit', date('now', '-4 years'), 100, '', '')");
  // Four years back is the same day of the year, the 29th of February too.
  const std::vector<std::vector<std::string>> rows = table_rows(page("/cards").body);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][6], sql("SELECT date('now')"));
  EXPECT_EQ(rows[0][7], "0");
}

TEST_F(Cards, NoCardsACardWithoutAFeeAndAListThatCannotBeRead) {
  const Reply none = page("/cards");
  EXPECT_TRUE(has(none, "<p class=none>No cards yet. A card is an account with a kind of <code>credit</code>"));
  EXPECT_FALSE(has(none, "<table>"));
  EXPECT_TRUE(has(none, "<p class=foot>Minimum spend is an ordinary requirement"));

  run("INSERT INTO institutions (id, name) VALUES (1, 'Chase'); INSERT INTO entities (id, name) VALUES (1, 'Ada');"
      "INSERT INTO accounts (institution_id, entity_id, label, kind, opened_on, account_number, routing_number)"
      " VALUES (1, 1, 'Free', 'credit', '2024-03-01', '', '')");
  const Reply free = page("/cards");
  EXPECT_EQ(table_rows(free.body).size(), 1u);
  EXPECT_FALSE(has(free, "Annual fees on open cards"));

  // More cards than the host answers: the notice, never the empty text.
  run("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 512)"
      " INSERT INTO accounts (institution_id, entity_id, label, kind, account_number, routing_number)"
      " SELECT 1, 1, 'c' || i, 'credit', '', '' FROM k");
  const Reply unreadable = page("/cards");
  EXPECT_EQ(unreadable.status, 200);
  EXPECT_TRUE(has(unreadable, "<p class=msg>This list could not be read"));
  EXPECT_FALSE(has(unreadable, "No cards yet."));
  EXPECT_TRUE(has(unreadable, "<p class=foot>Minimum spend"));
}

}  // namespace
}  // namespace vh::test
