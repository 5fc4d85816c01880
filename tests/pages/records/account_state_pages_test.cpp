// An account's payout date and late mark as every page that shows them draws
// them, in process against a real database file: the Accounts list, the
// account page's state line, and the dashboard's "Where each churn stands"
// and "Bonuses not posted". The payout date waits for the last requirement
// and, while an offer still awaits payment (neither posted nor denied),
// comes from the offers that do, else from the posted ones; a passed one is
// late only while one awaits. An account the "Safe to close" list holds is
// "safe to close" on each page.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "pages/records/accounts_fixture.hpp"

namespace vh::test {
namespace {

class AccountStatePages : public AccountsFixture {
 protected:
  // The table row that names the label, inside the part of the page under
  // the heading (up to the next heading); empty when there is none.
  static std::string row_under(const std::string& body, const std::string& heading, const std::string& label) {
    const size_t start = body.find("<h2>" + heading + "</h2>");
    if (start == std::string::npos) return "";
    const std::string part = body.substr(start, body.find("<h2>", start + 1) - start);
    const size_t at = part.find(">" + label + "<");
    if (at == std::string::npos) return "";
    const size_t row = part.rfind("<tr", at);
    return part.substr(row, part.find("</tr>", at) + 5 - row);
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  static std::string opening(const std::string& row) { return row.substr(0, row.find('>') + 1); }
  // Whole days from the engine's today to a date, and the same as the pages write them.
  std::string days_to(const std::string& date) const {
    return sql("SELECT CAST(julianday('" + date + "') - julianday(date('now')) AS INTEGER)");
  }
  static std::string relative(const std::string& days) {
    if (days.empty()) return "";
    if (days == "0") return "today";
    const bool ago = days[0] == '-';
    const std::string n = ago ? days.substr(1) : days;
    return n + (n == "1" ? " day" : " days") + (ago ? " ago" : "");
  }
};

TEST_F(AccountStatePages, ThePayoutDateWaitsForTheLastOfThreeRequirementsWhateverTheBasis) {
  // Three requirements each; done in this order, the last on 2024-03-15.
  // Basis "days" pays 90 days after it (2024-06-13), "month_end" on the first
  // of the month two months on (2024-05-01); the offer itself expects its
  // payout 20 days from today, or gives no date.
  const char* const completions[] = {"2024-02-01", "2024-03-15", "2024-01-10"};
  struct Case {
    const char* label;
    const char* basis;
    int payout_n;
    bool expected_date;
    int done;
    std::string payout_due;  // as the pages show it
    const char* state;
    bool late;
  };
  const std::string in_20 = date_in(20);
  const std::vector<Case> cases = {
      {"on date, none done", "", 0, true, 0, in_20, "in progress", false},
      {"on date, one done", "", 0, true, 1, in_20, "in progress", false},
      {"on date, all done", "", 0, true, 3, in_20, "reqs met", false},
      {"days, none done", "days", 90, true, 0, in_20, "in progress", false},
      {"days, one done", "days", 90, true, 1, in_20, "in progress", false},
      {"days, all done", "days", 90, true, 3, "2024-06-13", "payment window", true},
      {"month end, none done", "month_end", 2, true, 0, in_20, "in progress", false},
      {"month end, one done", "month_end", 2, true, 1, in_20, "in progress", false},
      {"month end, all done", "month_end", 2, true, 3, "2024-05-01", "payment window", true},
      // Without a date of the offer's own there is none to show until the last is done.
      {"days, one done, no date", "days", 90, false, 1, "", "in progress", false},
      {"month end, all done, no date", "month_end", 2, false, 3, "2024-05-01", "payment window", true},
  };
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    const std::string id = account(c.label);
    ids.push_back(id);
    offer(id, ", payout_basis, payout_n, expected_by",
          std::string(", '") + c.basis + "', " + std::to_string(c.payout_n) + ", " + (c.expected_date ? days(20) : "''"));
    for (int i = 0; i < 3; ++i)
      requirement(id, i < c.done ? "done" : "open", i < c.done ? "'" + std::string(completions[i]) + "'" : "''");
  }

  const Reply accounts = page("/accounts");
  const Reply dashboard = page("/dashboard");
  ASSERT_EQ(accounts.status, 200);
  ASSERT_EQ(dashboard.status, 200);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    const std::string days = c.payout_due.empty() ? "" : days_to(c.payout_due);
    const std::string pill = std::string("<span class=pill data-s='") + c.state + "'>" + c.state + "</span>";
    const std::string mark = c.late ? "<tr class=danger>" : "<tr>";
    const std::string due_cells = "<td>" + c.payout_due + "</td><td class=day>" + relative(days) + "</td></tr>";
    const std::string done = std::to_string(c.done) + " of 3";

    const std::string listed = row_under(accounts.body, "Accounts", c.label);
    EXPECT_EQ(opening(listed), mark) << listed;
    EXPECT_TRUE(has(listed, pill + "</td><td class=num>" + done + "</td>" + due_cells)) << listed;

    const Reply account_page = page("/account?id=" + ids[i]);
    ASSERT_EQ(account_page.status, 200);
    const std::string line = "<p class=bal>" + pill +
                             (c.payout_due.empty() ? "" : " &middot; payout due " + c.payout_due + " (" + days + " days)") +
                             "</p>";
    EXPECT_TRUE(has(account_page.body, line)) << line;

    const std::string churn = row_under(dashboard.body, "Where each churn stands", c.label);
    EXPECT_EQ(opening(churn), mark) << churn;
    EXPECT_TRUE(has(churn, pill + "</td><td class=num>" + done + "</td>" + due_cells)) << churn;

    // Marked by the day count it shows, the account's when it has a payout date.
    const std::string bonus = row_under(dashboard.body, "Bonuses not posted", c.label);
    EXPECT_EQ(bonus, mark + "<td class=day>" + relative(days) + "</td><td>" + c.payout_due + "</td><td class=name>" +
                         c.label + "</td><td>First Bank</td><td>Ann</td><td>Bonus</td><td class=num>$0.00</td></tr>");
  }
}

TEST_F(AccountStatePages, ThePayoutDateIsTheLatestOfEachOffersOwnDateOnEveryPage) {
  // Two offers awaiting payment on each account; one requirement done 20
  // days ago, and one still open or none. Each offer's own date: its expected
  // date while a requirement is open; once all are done, 10 or 90 days after
  // the last, the first day of the month after it, or its expected date.
  struct Offer {
    const char* basis;
    int payout_n;
    int expected_in;  // days from today; kNoDate for none
  };
  constexpr int kNoDate = 999;
  struct Pairing {
    const char* label;
    Offer first, second;
  };
  const Pairing pairings[] = {
      {"10 days and the month after", {"days", 10, 5}, {"month_end", 1, 15}},
      {"90 days and the month after", {"days", 90, -3}, {"month_end", 1, 8}},
      {"10 days and an expected date", {"days", 10, kNoDate}, {"", 0, 30}},
  };
  const std::string done_on = date_in(-20);
  const std::string today = date_in(0);
  const auto own_date = [&](const Offer& o, bool all_done) {
    if (all_done && std::string(o.basis) == "days")
      return sql("SELECT date('" + done_on + "', '+" + std::to_string(o.payout_n) + " days')");
    if (all_done && std::string(o.basis) == "month_end")
      return sql("SELECT date('" + done_on + "', 'start of month', '+" + std::to_string(o.payout_n) + " months')");
    return o.expected_in == kNoDate ? std::string() : date_in(o.expected_in);
  };
  struct Case {
    std::string label;
    std::string id;
    bool all_done;
    std::string payout_due;
  };
  std::vector<Case> cases;
  for (const Pairing& pairing : pairings) {
    for (const bool all_done : {false, true}) {
      Case c{std::string(pairing.label) + (all_done ? ", all done" : ", one still open"), "", all_done, ""};
      c.id = account(c.label);
      for (const Offer& o : {pairing.first, pairing.second})
        offer(c.id, ", payout_basis, payout_n, expected_by",
              std::string(", '") + o.basis + "', " + std::to_string(o.payout_n) + ", " +
                  (o.expected_in == kNoDate ? "''" : days(o.expected_in)));
      requirement(c.id, "done", "'" + done_on + "'");
      if (!all_done) requirement(c.id, "open", "''");
      c.payout_due = std::max(own_date(pairing.first, all_done), own_date(pairing.second, all_done));
      cases.push_back(c);
    }
  }

  const Reply accounts = page("/accounts");
  const Reply dashboard = page("/dashboard");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string days_left = days_to(c.payout_due);
    const char* state = !c.all_done ? "in progress" : c.payout_due > today ? "reqs met" : "payment window";
    const bool late = c.all_done && c.payout_due < today;
    const std::string pill = std::string("<span class=pill data-s='") + state + "'>" + state + "</span>";
    const std::string mark = late ? "<tr class=danger>" : "<tr>";
    const std::string tail = pill + "</td><td class=num>" + (c.all_done ? "1 of 1" : "1 of 2") + "</td><td>" +
                             c.payout_due + "</td><td class=day>" + relative(days_left) + "</td></tr>";
    for (const auto& [where, row] : {std::pair{"Accounts list", row_under(accounts.body, "Accounts", c.label)},
                                     {"dashboard", row_under(dashboard.body, "Where each churn stands", c.label)}}) {
      SCOPED_TRACE(where);
      EXPECT_EQ(opening(row), mark) << row;
      EXPECT_TRUE(has(row, tail)) << row;
    }
    const Reply account_page = page("/account?id=" + c.id);
    ASSERT_EQ(account_page.status, 200);
    EXPECT_TRUE(has(account_page.body,
                    "<p class=bal>" + pill + " &middot; payout due " + c.payout_due + " (" + days_left + " days)</p>"));
    // Each offer's row under "Bonuses not posted" shows the account's date,
    // marked by its day count.
    const std::string bonus = row_under(dashboard.body, "Bonuses not posted", c.label);
    EXPECT_EQ(bonus, std::string(days_left[0] == '-' ? "<tr class=danger>" : "<tr>") + "<td class=day>" +
                         relative(days_left) + "</td><td>" + c.payout_due + "</td><td class=name>" + c.label +
                         "</td><td>First Bank</td><td>Ann</td><td>Bonus</td><td class=num>$0.00</td></tr>");
  }
}

TEST_F(AccountStatePages, OnlyAnOfferAwaitingPaymentMakesAPassedPayoutDateLate) {
  // Each account: its one requirement done ten days ago and every offer
  // expected four days ago, so the payout date has passed.
  struct Offer {
    const char* status;
    bool posted;
  };
  const Offer kPosted{"posted", true}, kDenied{"denied", false}, kAwaiting{"open", false},
      kTypedDenied{"Denied", false};
  struct Case {
    const char* label;
    std::vector<Offer> offers;
    const char* state;  // a denied offer awaits nothing: beside a posted one, the bonus is paid
    bool late;
  };
  const std::vector<Case> cases = {
      {"posted", {kPosted}, "paid", false},
      {"denied", {kDenied}, "payment window", false},
      {"posted and denied", {kPosted, kDenied}, "paid", false},
      {"awaiting", {kAwaiting}, "payment window", true},
      {"denied and awaiting", {kDenied, kAwaiting}, "payment window", true},
      {"posted and awaiting", {kPosted, kAwaiting}, "payment window", true},
      // Statuses are words compared exactly: "Denied" is not denied.
      {"typed Denied", {kTypedDenied}, "payment window", true},
  };
  for (const Case& c : cases) {
    const std::string id = account(c.label);
    requirement(id, "done", days(-10));
    for (const Offer& o : c.offers)
      offer(id, ", expected_by, status, posted_on",
            ", " + days(-4) + ", '" + o.status + "', " + (o.posted ? days(-1) : "''"));
  }
  const std::string due = date_in(-4);

  const Reply accounts = page("/accounts");
  const Reply dashboard = page("/dashboard");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string tail = std::string("<span class=pill data-s='") + c.state + "'>" + c.state +
                             "</span></td><td class=num>1 of 1</td><td>" + due +
                             "</td><td class=day>4 days ago</td></tr>";
    const std::string mark = c.late ? "<tr class=danger>" : "<tr>";
    for (const auto& [where, row] : {std::pair{"Accounts list", row_under(accounts.body, "Accounts", c.label)},
                                     {"dashboard", row_under(dashboard.body, "Where each churn stands", c.label)}}) {
      SCOPED_TRACE(where);
      EXPECT_EQ(opening(row), mark) << row;
      EXPECT_TRUE(has(row, tail)) << row;
    }
  }
}

TEST_F(AccountStatePages, ThePayoutDateComesFromTheOffersAwaitingPayment) {
  // Each account has a denied or posted offer whose date lies 200 days ahead
  // beside offers that still await payment, or none that does. While one
  // awaits, its date stands: the account is late by it, on every page. With
  // none awaiting, a posted offer's date stands, never a denied one's.
  struct Offer {
    const char* status;
    bool posted;
    int expected_in;  // days from today
  };
  struct Case {
    const char* label;
    std::vector<Offer> offers;
    int due_in;  // the payout date shown, days from today
    const char* days;
    bool late;
    const char* state = "open";
  };
  const std::vector<Case> cases = {
      {"denied ahead, awaiting passed", {{"denied", false, 200}, {"open", false, -30}}, -30, "30 days ago", true},
      {"posted ahead, awaiting passed", {{"posted", true, 200}, {"open", false, -30}}, -30, "30 days ago", true},
      {"denied ahead, awaiting soon", {{"denied", false, 200}, {"open", false, 5}}, 5, "5 days", false},
      {"denied ahead alone", {{"denied", false, 200}}, 200, "200 days", false},
      {"posted passed, denied ahead", {{"posted", true, -30}, {"denied", false, 200}}, -30, "30 days ago", false, "paid"},
  };
  for (const Case& c : cases) {
    const std::string id = account(c.label);
    for (const Offer& o : c.offers)
      offer(id, ", expected_by, status, posted_on",
            ", " + days(o.expected_in) + ", '" + o.status + "', " + (o.posted ? days(-1) : "''"));
  }

  const Reply accounts = page("/accounts");
  const Reply dashboard = page("/dashboard");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string mark = c.late ? "<tr class=danger>" : "<tr>";
    const std::string tail = std::string("<span class=pill data-s='") + c.state + "'>" + c.state +
                             "</span></td><td class=num>0 of 0</td><td>" + date_in(c.due_in) + "</td><td class=day>" +
                             c.days + "</td></tr>";
    for (const auto& [where, row] : {std::pair{"Accounts list", row_under(accounts.body, "Accounts", c.label)},
                                     {"dashboard", row_under(dashboard.body, "Where each churn stands", c.label)}}) {
      SCOPED_TRACE(where);
      EXPECT_EQ(opening(row), mark) << row;
      EXPECT_TRUE(has(row, tail)) << row;
    }
  }
}

TEST_F(AccountStatePages, AnAccountTheSafeToCloseListHoldsIsSafeToCloseOnEveryPage) {
  // A $300 bonus paid 30 days after the last requirement, done 41 days ago,
  // and posted; a referral beside it paid 90 days after, and denied. Nothing
  // awaits payment, so the account is safe to close once its date has come,
  // and paid before, by the posted bonus's date: 11 days ago, not late.
  struct Case {
    const char* label;
    bool offers;
    int safe_in;  // the safe-to-close date, days from today
    const char* state;
    std::string payout_due;
    const char* days;
  };
  const std::string paid_on = date_in(-11);
  const std::vector<Case> cases = {
      {"posted and denied", true, -1, "safe to close", paid_on, "-11"},
      {"posted and denied, safe tomorrow", true, 1, "paid", paid_on, "-11"},
      {"no offer", false, -1, "safe to close", "", ""},
  };
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    const std::string id = account(c.label, ", safe_to_close_on", ", " + days(c.safe_in));
    ids.push_back(id);
    if (!c.offers) continue;
    requirement(id, "done", days(-41));
    offer(id, ", payout_basis, payout_n, status, posted_on, posted_cents",
          ", 'days', 30, 'posted', " + days(-5) + ", 30000");
    offer(id, ", payout_basis, payout_n, status", ", 'days', 90, 'denied'");
  }

  const Reply accounts = page("/accounts");
  const Reply dashboard = page("/dashboard");
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    const std::string pill = std::string("<span class=pill data-s='") + c.state + "'>" + c.state + "</span>";
    const std::string tail = pill + "</td><td class=num>" + (c.offers ? "1 of 1" : "0 of 0") + "</td><td>" +
                             c.payout_due + "</td><td class=day>" + relative(c.days) + "</td></tr>";
    for (const auto& [where, row] : {std::pair{"Accounts list", row_under(accounts.body, "Accounts", c.label)},
                                     {"dashboard", row_under(dashboard.body, "Where each churn stands", c.label)}}) {
      SCOPED_TRACE(where);
      EXPECT_EQ(opening(row), "<tr>") << row;
      EXPECT_TRUE(has(row, tail)) << row;
    }
    const bool listed = std::string(c.state) == "safe to close";
    EXPECT_EQ(!row_under(dashboard.body, "Safe to close", c.label).empty(), listed);

    const Reply account_page = page("/account?id=" + ids[i]);
    ASSERT_EQ(account_page.status, 200);
    const std::string line = "<p class=bal>" + pill +
                             (c.payout_due.empty() ? "" : " &middot; payout due " + c.payout_due + " (" + c.days + " days)") +
                             "</p>";
    EXPECT_TRUE(has(account_page.body, line)) << line;
  }
}

}  // namespace
}  // namespace vh::test
