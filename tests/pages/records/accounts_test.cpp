// The Accounts list in process, against a real database file: every account
// state with its payout date, day count and overdue mark as one table, the
// clawback rule included; no accounts, and a list that cannot be read.
#include <string>

#include "pages/records/accounts_fixture.hpp"

namespace vh::test {
namespace {

class AccountsList : public AccountsFixture {
 protected:
  // The list's row of one account, as the page writes it.
  std::string row_of(const std::string& body, const std::string& id) {
    const size_t link = body.find("<a href=/account?id=" + id + ">");
    if (link == std::string::npos) return "";
    const size_t start = body.rfind("<tr", link);
    return body.substr(start, body.find("</tr>", link) + 5 - start);
  }
};

TEST_F(AccountsList, EachStateWithItsPayoutDateDaysAndMark) {
  struct Case {
    std::string label;
    std::string id;
    const char* state;
    std::string requirements, payout_due, days;
    bool danger;
  };
  std::vector<Case> cases;
  const auto expect = [&](const std::string& label, const std::string& id, const char* state,
                          const std::string& requirements, const std::string& payout_due, const std::string& days,
                          bool danger) { cases.push_back({label, id, state, requirements, payout_due, days, danger}); };

  // A closed account is closed whatever its offers; its late unposted offer still marks it.
  std::string a = account("closed", ", status", ", 'closed'");
  offer(a, ", expected_by", ", " + days(-1));
  expect("closed", a, "closed", "0 of 0", date_in(-1), "1 day ago", true);
  a = account("typed Closed", ", status", ", 'Closed'");
  expect("typed Closed", a, "no offer", "0 of 0", "", "", false);
  a = account("only offer removed");
  offer(a, ", is_deleted", ", 1");
  expect("only offer removed", a, "no offer", "0 of 0", "", "", false);
  a = account("safe", ", safe_to_close_on", ", " + days(0));
  offer(a, ", posted_on", ", " + days(-3));
  expect("safe", a, "safe to close", "0 of 0", "", "", false);
  // Inside a clawback window it is only paid; from the window's last day on it is safe.
  a = account("clawback ahead", ", safe_to_close_on, clawback_until", ", " + days(-9) + ", " + days(1));
  offer(a, ", posted_on", ", " + days(-3));
  expect("clawback ahead", a, "paid", "0 of 0", "", "", false);
  a = account("clawback ends today", ", safe_to_close_on, clawback_until", ", " + days(-9) + ", " + days(0));
  offer(a, ", posted_on", ", " + days(-3));
  expect("clawback ends today", a, "safe to close", "0 of 0", "", "", false);
  a = account("clawback unreadable", ", safe_to_close_on, clawback_until", ", " + days(-9) + ", 'soon'");
  offer(a, ", posted_on", ", " + days(-3));
  expect("clawback unreadable", a, "paid", "0 of 0", "", "", false);
  a = account("half posted");
  offer(a, ", posted_on", ", " + days(-3));
  offer(a, ", expected_by", ", " + days(9));
  expect("half posted", a, "open", "0 of 0", date_in(9), "9 days", false);
  a = account("in progress");
  offer(a);
  requirement(a, "done", days(-1));
  requirement(a, "open", "''");
  requirement(a, "done", days(-2));
  expect("in progress", a, "in progress", "2 of 3", "", "", false);
  a = account("reqs met");
  offer(a, ", payout_basis, payout_n", ", 'days', 30");
  requirement(a, "done", days(0));
  expect("reqs met", a, "reqs met", "1 of 1", date_in(30), "30 days", false);
  a = account("due today");
  offer(a, ", payout_basis, payout_n", ", 'days', 0");
  requirement(a, "done", days(0));
  expect("due today", a, "payment window", "1 of 1", date_in(0), "today", false);
  a = account("due yesterday");
  offer(a, ", payout_basis, payout_n", ", 'days', 0");
  requirement(a, "done", days(-1));
  expect("due yesterday", a, "payment window", "1 of 1", date_in(-1), "1 day ago", true);
  // A passed payout date marks the row only while no requirement is open and
  // not every offer has posted, whatever the state.
  a = account("late, a requirement open");
  offer(a, ", expected_by", ", " + days(-5));
  requirement(a, "open", "''");
  expect("late, a requirement open", a, "in progress", "0 of 1", date_in(-5), "5 days ago", false);
  a = account("late, one of two done");
  offer(a, ", payout_basis, payout_n", ", 'days', 0");
  requirement(a, "done", days(-3));
  requirement(a, "open", "''");
  expect("late, one of two done", a, "in progress", "1 of 2", "", "", false);
  a = account("late, every offer posted");
  offer(a, ", expected_by, posted_on", ", " + days(-5) + ", " + days(-1));
  expect("late, every offer posted", a, "paid", "0 of 0", date_in(-5), "5 days ago", false);
  a = account("late, nothing to do");
  offer(a, ", expected_by", ", " + days(-2));
  expect("late, nothing to do", a, "open", "0 of 0", date_in(-2), "2 days ago", true);
  a = account("month end");
  offer(a, ", payout_basis, payout_n", ", 'month_end', 2");
  requirement(a, "done", "'2024-03-15'");
  expect("month end", a, "payment window", "1 of 1", "2024-05-01",
         sql("SELECT CAST(julianday(date('now')) - julianday('2024-05-01') AS INTEGER)") + " days ago", true);
  a = account("done without dates");
  offer(a, ", expected_by", ", " + days(40));
  requirement(a, "done", "''");
  expect("done without dates", a, "payment window", "1 of 1", date_in(40), "40 days", false);

  const Reply r = page("/accounts");
  ASSERT_EQ(r.status, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(row_of(r.body, c.id),
              std::string(c.danger ? "<tr class=danger>" : "<tr>") + "<td class=name><a href=/account?id=" + c.id +
                  ">" + c.label + "</a></td><td>First Bank</td><td>Ann</td><td>checking</td><td><span class=pill "
                  "data-s='" + c.state + "'>" + c.state + "</span></td><td class=num>" + c.requirements +
                  "</td><td>" + c.payout_due + "</td><td class=day>" + c.days + "</td></tr>");
  }
  // Ordered by label; the opening form is reached from the offers, not from here.
  EXPECT_LT(r.body.find(">clawback ahead<"), r.body.find(">closed<"));
  EXPECT_EQ(r.body.find("/accounts/new"), std::string::npos);
  EXPECT_NE(r.body.find("<p class=foot><a class=button href=/offers>Offers</a> &nbsp; an account starts from one</p>"),
            std::string::npos);
}

TEST_F(AccountsList, NoAccountsSaysSoAndAListThatCannotBeReadNeverDoes) {
  const std::string removed = account("removed", ", is_deleted", ", 1");
  Reply r = page("/accounts");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<h2>Accounts</h2><p class=none>No accounts yet. Record an offer on the <a href=/offers>"
                        "Offers</a> page, then open an account against it.</p><p class=foot>"),
            std::string::npos);
  EXPECT_EQ(r.body.find("<table>"), std::string::npos);

  many_accounts(513);  // one row more than the host answers
  r = page("/accounts");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find("No accounts yet."), std::string::npos);
  EXPECT_NE(r.body.find("<h2>Accounts</h2><p class=msg>This list could not be read"), std::string::npos);
  EXPECT_NE(r.body.find("an account starts from one"), std::string::npos);
}

}  // namespace
}  // namespace vh::test
