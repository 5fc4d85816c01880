// The largest numbers never leave a page without its figures: amounts and
// points typed at the largest the forms take, on one and on two records,
// give every page that adds them up its exact sums; values stored above
// those bounds (an earlier build took points up to the largest 64-bit
// number) leave every page readable, its sums held at that number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/reports/report_fixture.hpp"

namespace vh::test {
namespace {

constexpr char kUnreadable[] = "could not be read";
constexpr char kLargestAmount[] = "999999999.99";
constexpr char kMostPoints[] = "999999999";
constexpr char kLargest[] = "9223372036854775807";
constexpr char kLargestMoney[] = "$92,233,720,368,547,758.07";

class LargestNumbers : public ReportPages {
 protected:
  void SetUp() override {
    ReportPages::SetUp();
    run("INSERT INTO institutions (id, name) VALUES (1, 'Chase'); INSERT INTO entities (id, name) VALUES (1, 'Ada')");
  }
  // An open account of the bank and person; more columns as ", name" and ", value" lists.
  void account(int id, const std::string& label, const std::string& kind, const std::string& columns = "",
               const std::string& values = "") {
    run("INSERT INTO accounts (id, institution_id, entity_id, label, kind, opened_on, account_number, "
        "routing_number" + columns + ") VALUES (" + std::to_string(id) + ", 1, 1, '" + label + "', '" + kind +
        "', date('now', '-100 days'), '', ''" + values + ")");
  }
  void posted(const std::string& path, const std::string& fields) {
    const Reply r = post(path, fields);
    ASSERT_EQ(r.status, 303) << path << " " << fields << "\n" << r.body.substr(0, 2000);
  }
  std::string newest_offer() { return sql("SELECT max(id) FROM offers"); }
  static std::string section(const std::string& body, const std::string& from, const std::string& to) {
    const size_t at = body.find(from);
    return at == std::string::npos ? "" : body.substr(at, body.find(to, at + from.size()) - at);
  }
};

// Typed through the forms at their largest: on a points card, points only; on
// a cash card, cash that posted; on a savings account, its opening balance,
// deposits and cash still to come; fees on the points card. Each page shows
// the exact sums, for one and for two of each.
TEST_F(LargestNumbers, TheLargestValuesTheFormsTakeGiveExactSumsOnEveryPageThatAddsThem) {
  // The largest amount times one to four.
  const char* const amounts[] = {"$0.00", "$999,999,999.99", "$1,999,999,999.98", "$2,999,999,999.97",
                                 "$3,999,999,999.96"};
  const char* const points[] = {"0", "999999999", "1999999998"};
  for (const int n : {1, 2}) {
    SCOPED_TRACE(n);
    run("DELETE FROM accounts; DELETE FROM offers; DELETE FROM transactions");
    account(1, "Points card", "credit", ", annual_fee_cents", ", 99999999999");
    account(2, "Cash card", "credit", ", annual_fee_cents", ", 99999999999");
    account(3, "Savings", "savings", ", opening_balance_cents", ", 99999999999");
    const std::string today = sql("SELECT date('now')");
    for (int i = 0; i < n; ++i) {
      posted("/offer/new", std::string("account=1&name=Points&points=") + kMostPoints);
      posted("/offer/new", std::string("account=2&name=Cash&reward=") + kLargestAmount);
      posted("/offer/posted", "account=2&id=" + newest_offer() + "&posted_on=" + today + "&amount=" + kLargestAmount);
      posted("/offer/new", std::string("account=3&name=Waiting&reward=") + kLargestAmount);
      posted("/tx/new", "account=3&happened_on=" + today + "&kind=deposit&amount=" + kLargestAmount);
      posted("/tx/new", "account=1&happened_on=" + today + "&kind=fee&amount=" + kLargestAmount);
    }

    const Reply cards = page("/cards");
    ASSERT_EQ(cards.status, 200);
    EXPECT_FALSE(has(cards, kUnreadable));
    const std::vector<std::vector<std::string>> card_rows = table_rows(cards.body);
    ASSERT_EQ(card_rows.size(), 2u);
    for (const auto& row : card_rows) {
      ASSERT_EQ(row.size(), 11u);
      EXPECT_EQ(row.back(), row[0] == "Points card" ? std::string(points[n]) + " pts promised" : amounts[n]);
    }
    EXPECT_TRUE(has(cards, std::string("Annual fees on open cards: <strong>") + amounts[2] + "</strong>"));

    const Reply history = page("/history");
    ASSERT_EQ(history.status, 200);
    EXPECT_FALSE(has(history, kUnreadable));
    for (const auto& row : table_rows(history.body)) {
      ASSERT_EQ(row.size(), 9u);
      const std::string promised = row[2] == "Points card" ? std::string("$0.00 + ") + points[n] + " pts" : amounts[n];
      const std::string paid = row[2] == "Points card" ? "&mdash;" : row[2] == "Cash card" ? amounts[n] : "$0.00";
      EXPECT_EQ(row[7], promised) << row[2];
      EXPECT_EQ(row[8], paid) << row[2];
    }
    EXPECT_TRUE(has(history, std::string("<strong>Total</strong></td><td class=num><strong>") + amounts[2 * n] +
                                 "</strong></td><td class=num><strong>" + amounts[n] + "</strong>"));

    const Reply dashboard = page("/dashboard");
    ASSERT_EQ(dashboard.status, 200);
    EXPECT_FALSE(has(dashboard, kUnreadable));
    EXPECT_EQ(section(dashboard.body, "<div class=tot>", "<h2>"),
              std::string("<div class=tot><div class=good><b>Earned</b><p>$0.00</p><i>bonuses posted, less ") +
                  amounts[n] + " in fees</i></div><div><b>In flight</b><p>" + amounts[n] +
                  "</p><i>promised, not yet posted</i></div><div><b>Invested</b><p>" + amounts[n + 1] +
                  "</p><i>parked across 1 open account</i></div></div>");
    EXPECT_TRUE(has(dashboard, std::string("<td class=num>") + amounts[n + 1] + "</td>"));

    const Reply savings = page("/account?id=3");
    ASSERT_EQ(savings.status, 200);
    EXPECT_FALSE(has(savings, kUnreadable));
    EXPECT_TRUE(has(savings, std::string("<p class=bal>Balance now <strong>") + amounts[n + 1] + "</strong>"));
  }
}

// A database an earlier build wrote, holding the largest 64-bit number in
// every number column the forms write, two records of each, so that every
// sum passes the 64-bit range: every page answers whole, and the sums the
// pages show are held at that number.
TEST_F(LargestNumbers, ValuesStoredAboveTheBoundsLeaveEveryPageReadable) {
  const std::string x = kLargest;
  const std::string numbers = ", opening_balance_cents, fee_min_balance_cents, monthly_fee_cents, "
                              "annual_fee_cents, statement_close_day, safe_to_close_on";
  const std::string largest = ", " + x + ", " + x + ", " + x + ", " + x + ", " + x + ", date('now')";
  account(1, "Savings", "savings", numbers, largest);
  account(2, "Card", "credit", numbers, largest);
  for (const char* holder : {"1", "2", "0"}) {
    for (const char* basis : {"days", "month_end"}) {
      run(std::string("INSERT INTO offers (account_id, institution_id, name, payout_n, payout_basis, reward_cents, "
                      "reward_points, posted_cents, expected_by, is_card) VALUES (") + holder + ", 1, 'Bonus', " + x +
          ", '" + basis + "', " + x + ", " + x + ", " + x + ", date('now'), " + x + ");" +
          "INSERT INTO requirements (account_id, offer_id, type_id, label, target_cents, target_count, window_days, "
          "lead_days, starts_on, due_on, status, completed_on) VALUES (" + holder + ", 1, 1, 'r', " + x + ", " + x +
          ", " + x + ", " + x + ", date('now'), date('now'), '" + (std::string(basis) == "days" ? "done" : "open") +
          "', date('now'));" +
          "INSERT INTO direct_deposits (account_id, source, amount_cents, turn_off_by) VALUES (" + holder +
          ", 'Work', " + x + ", date('now'));" +
          "INSERT INTO documents (account_id, offer_id, file_name, size_bytes) VALUES (" + holder + ", 1, 'a1-f', " +
          x + ")");
    }
    // Every kind, and more added than taken, so a balance passes the range too.
    for (const char* kind : {"deposit", "dd_received", "interest", "deposit", "interest", "withdrawal", "debit", "fee"})
      run(std::string("INSERT INTO transactions (account_id, happened_on, kind, amount_cents) VALUES (") + holder +
          ", date('now'), '" + kind + "', " + x + ")");
  }
  // A card whose offers promise points alone, which its bonus cell then shows.
  account(3, "Points card", "credit", numbers, largest);
  run("INSERT INTO offers (account_id, institution_id, name, reward_points) VALUES (3, 1, 'Points', " + x +
      "), (3, 1, 'Points', " + x + ")");
  run("INSERT INTO eligibility_rules (institution_id, elig_type_id, months) VALUES (1, 1, " + x + ");"
      "UPDATE req_types SET sort_order = " + x + "; INSERT INTO settings (name, value) VALUES ('stale_days', '" + x +
      "')");

  // Every page of the route table, with the ids of the records above.
  for (const pages::Route& route : pages::kRoutes) {
    if (route.method != web::kGet) continue;
    const std::string target = std::string(route.path) + "?id=1&account=1&entity=1&offer=1";
    SCOPED_TRACE(target);
    const Reply r = page(target);
    EXPECT_TRUE(r.status == 200 || r.status == 303) << r.status;
    EXPECT_FALSE(has(r, kUnreadable)) << r.body.substr(0, 4000);
  }

  const Reply cards = page("/cards");
  EXPECT_TRUE(has(cards, std::string("<td class=num>") + x + " pts <span class=none>promised</span></td>"));
  EXPECT_TRUE(has(cards, std::string("Annual fees on open cards: <strong>") + kLargestMoney + "</strong>"));
  const Reply history = page("/history");
  EXPECT_TRUE(has(history, std::string("<td class=num>") + kLargestMoney + " + " + x + " pts</td>"));
  EXPECT_TRUE(has(history, std::string("<strong>Total</strong></td><td class=num><strong>") + kLargestMoney +
                               "</strong></td><td class=num><strong>" + kLargestMoney + "</strong>"));
  EXPECT_TRUE(has(page("/dashboard"),
                  std::string("<div><b>In flight</b><p>") + kLargestMoney + "</p><i>promised, not yet posted</i>"));
  EXPECT_TRUE(has(page("/account?id=1"), std::string("<p class=bal>Balance now <strong>") + kLargestMoney));
}

}  // namespace
}  // namespace vh::test
