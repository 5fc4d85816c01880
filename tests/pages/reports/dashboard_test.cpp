// The dashboard in process, against a real database file: an empty
// household, the totals' wording, the payout dates of bonuses not posted,
// and sections whose statements fail, each of which says it could not be
// read instead of saying there is nothing to do.
#include <gtest/gtest.h>

#include <string>

#include "pages/routes.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

constexpr char kUnreadable[] = "<p class=msg>This list could not be read";

class Dashboard : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    use_routes(pages::kRoutes);
    cookies = session_for(1);
  }
  std::string page() {
    const Reply r = get("/dashboard", cookies);
    EXPECT_EQ(r.status, 200);
    return r.body;
  }
  void run(const std::string& sql) const { SqliteFile(database_path()).run(sql); }
  // n rows made by the statement, which may name the row's number i.
  void insert_rows(int n, const std::string& insert_select) const {
    run("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) + ") " +
        insert_select);
  }
  static bool has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

  std::string cookies;
};

TEST_F(Dashboard, AnEmptyHouseholdShowsZeroTotalsAndEveryEmptyText) {
  const std::string body = page();
  EXPECT_TRUE(has(body, "<title>Dashboard &middot; Varnholt</title>"));
  EXPECT_TRUE(has(body, "<a href=/dashboard aria-current=page>Dashboard</a>"));
  EXPECT_TRUE(has(body,
                  "<div class=tot><div class=good><b>Earned</b><p>$0.00</p><i>bonuses posted</i></div>"
                  "<div><b>In flight</b><p>$0.00</p><i>promised, not yet posted</i></div>"
                  "<div><b>Invested</b><p>$0.00</p><i>parked across 0 open accounts</i></div></div>"
                  "<h2>Where each churn stands</h2><table><thead><tr><th>Churn</th><th>Bank</th><th>Who</th>"
                  "<th>State</th><th>Requirements</th><th>Payout due</th><th>Days</th></tr></thead><tbody>"
                  "<tr><td colspan=7><span class=none>Nothing live. Record an offer to start one.</span></td></tr>"
                  "</tbody></table>"
                  "<h2>Requirements due</h2><p class=none>Nothing is due.</p>"
                  "<h2>Direct deposits to turn off</h2><p class=none>None to turn off.</p>"
                  "<h2>Annual fees landing</h2><p class=none>No annual fee inside the next 60 days.</p>"
                  "<p class=foot>Sixty days ahead, so there is time for a retention call, a downgrade or a "
                  "cancellation before the fee posts.</p>"
                  "<h2>Bonuses not posted</h2><p class=none>Every bonus has posted.</p>"
                  "<h2>Balances and fees</h2><p class=none>No open accounts.</p>"
                  "<h2>Safe to close</h2><p class=none>Nothing is ready to close.</p>"
                  "<h2>Quiet accounts</h2><p class=none>Every open account has moved recently.</p>"))
      << body;
}

TEST_F(Dashboard, TheTotalsSayWhatWasEarnedLessFees) {
  run("INSERT INTO entities (id, name) VALUES (1, 'Ada'); INSERT INTO institutions (id, name) VALUES (1, 'Bank');"
      "INSERT INTO accounts (id, institution_id, entity_id, label, kind, opening_balance_cents, account_number,"
      " routing_number) VALUES (1, 1, 1, 'Checking', 'checking', 100000, '', '');"
      "INSERT INTO offers (account_id, name, reward_cents, posted_on, posted_cents) VALUES"
      " (1, 'Posted', 50000, '2024-01-02', 50000), (1, 'Waiting', 30000, '', 0);"
      "INSERT INTO transactions (account_id, happened_on, kind, amount_cents) VALUES (1, date('now'), 'fee', 9500)");
  EXPECT_TRUE(has(page(), "<b>Earned</b><p>$405.00</p><i>bonuses posted, less $95.00 in fees</i></div>"
                          "<div><b>In flight</b><p>$300.00</p><i>promised, not yet posted</i></div>"
                          "<div><b>Invested</b><p>$905.00</p><i>parked across 1 open account</i></div>"));
  run("UPDATE transactions SET amount_cents = 60000");
  EXPECT_TRUE(has(page(), "<b>Earned</b><p>-$100.00</p><i>bonuses posted, less $600.00 in fees</i>"));
}

TEST_F(Dashboard, RemovingAnAccountTakesItsOffersOutOfTheTotalsWithItsFees) {
  // Account 1 stays; account 2 is removed: its posted bonus, its fee and its
  // bonus still waiting leave the totals together. Offer 5 is not opened yet.
  run("INSERT INTO entities (id, name) VALUES (1, 'Ada'); INSERT INTO institutions (id, name) VALUES (1, 'Bank');"
      "INSERT INTO accounts (id, institution_id, entity_id, label, kind, opening_balance_cents, account_number,"
      " routing_number) VALUES (1, 1, 1, 'Kept', 'checking', 100000, '', ''),"
      " (2, 1, 1, 'Removed', 'checking', 50000, '', '');"
      "INSERT INTO offers (id, account_id, name, reward_cents, posted_on, posted_cents) VALUES"
      " (1, 1, 'Kept posted', 30000, '2024-01-02', 30000), (2, 2, 'Removed posted', 20000, '2024-01-03', 20000),"
      " (3, 1, 'Kept waiting', 10000, '', 0), (4, 2, 'Removed waiting', 7000, '', 0),"
      " (5, 0, 'Not opened', 4000, '', 0);"
      "INSERT INTO transactions (account_id, happened_on, kind, amount_cents) VALUES"
      " (1, date('now'), 'fee', 1000), (2, date('now'), 'fee', 1500)");
  const auto totals = [this] {
    const std::string body = page();
    const size_t at = body.find("<div class=tot>");
    return at == std::string::npos ? body : body.substr(at, body.find("<h2>", at) - at);
  };
  EXPECT_EQ(totals(),
            "<div class=tot><div class=good><b>Earned</b><p>$475.00</p><i>bonuses posted, less $25.00 in "
            "fees</i></div><div><b>In flight</b><p>$210.00</p><i>promised, not yet posted</i></div>"
            "<div><b>Invested</b><p>$1,475.00</p><i>parked across 2 open accounts</i></div></div>");

  cookies += "; " + csrf_cookie();
  const Reply removed = request("POST", "/account/delete", cookies, "csrf=" + csrf_token() + "&id=2");
  ASSERT_EQ(removed.status, 303);
  ASSERT_EQ(SqliteFile(database_path()).text("SELECT is_deleted FROM accounts WHERE id = 2"), "1");
  EXPECT_EQ(totals(),
            "<div class=tot><div class=good><b>Earned</b><p>$290.00</p><i>bonuses posted, less $10.00 in "
            "fees</i></div><div><b>In flight</b><p>$140.00</p><i>promised, not yet posted</i></div>"
            "<div><b>Invested</b><p>$990.00</p><i>parked across 1 open account</i></div></div>");
}

TEST_F(Dashboard, ABonusNotPostedShowsTheAccountsPayoutDateAndItsOwnDateForDanger) {
  // Account 1: its requirement was done 10 days ago and its offer pays 30
  // days after that, although the offer itself was expected yesterday.
  // Account 2: nothing done, so its offer's own date, yesterday, stands.
  run("INSERT INTO entities (id, name) VALUES (1, 'Ada'); INSERT INTO institutions (id, name) VALUES (1, 'Bank');"
      "INSERT INTO accounts (id, institution_id, entity_id, label, account_number, routing_number) VALUES"
      " (1, 1, 1, 'First', '', ''), (2, 1, 1, 'Second', '', '');"
      "INSERT INTO offers (account_id, name, reward_cents, expected_by, payout_basis, payout_n) VALUES"
      " (1, 'Days offer', 25000, date('now', '-1 day'), 'days', 30),"
      " (2, 'Plain offer', 10000, date('now', '-1 day'), '', 0);"
      "INSERT INTO requirements (account_id, type_id, label, status, completed_on) VALUES"
      " (1, 1, 'Hold', 'done', date('now', '-10 days'))");
  const std::string in_20_days = SqliteFile(database_path()).text("SELECT date('now', '+20 days')");
  const std::string yesterday = SqliteFile(database_path()).text("SELECT date('now', '-1 day')");
  const std::string body = page();
  EXPECT_TRUE(has(body, "<tr class=danger><td class=day>20 days</td><td>" + in_20_days +
                            "</td><td class=name>First</td><td>Bank</td><td>Ada</td><td>Days offer</td>"
                            "<td class=num>$250.00</td></tr>"))
      << body;
  EXPECT_TRUE(has(body, "<tr class=danger><td class=day>1 day ago</td><td>" + yesterday +
                            "</td><td class=name>Second</td><td>Bank</td><td>Ada</td><td>Plain offer</td>"
                            "<td class=num>$100.00</td></tr>"))
      << body;
}

TEST_F(Dashboard, ASectionThatCannotBeReadSaysSoAndNeverThatNothingIsDue) {
  run("INSERT INTO entities (id, name) VALUES (1, 'Ada'); INSERT INTO institutions (id, name) VALUES (1, 'Bank');"
      "INSERT INTO accounts (id, institution_id, entity_id, label, account_number, routing_number) VALUES"
      " (1, 1, 1, 'Only', '', '')");
  const struct {
    const char* what;
    std::string seed;
    std::string unreadable;  // the sections that show the notice, each by its heading
    std::string still_read;  // a section read as usual
  } cases[] = {
      {"more deposits than a result holds",
       "INSERT INTO direct_deposits (account_id, source, turn_off_by) SELECT 1, 'Job', date('now') FROM k",
       "<h2>Direct deposits to turn off</h2>", "<h2>Requirements due</h2><p class=none>Nothing is due.</p>"},
      {"more requirements due than a result holds",
       "INSERT INTO requirements (account_id, type_id, label, due_on) SELECT 1, 1, 'r', date('now') FROM k",
       "<h2>Requirements due</h2>", "<h2>Direct deposits to turn off</h2><p class=none>None to turn off.</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    insert_rows(513, c.seed);
    const std::string body = page();
    EXPECT_TRUE(has(body, c.unreadable + kUnreadable)) << body;
    EXPECT_TRUE(has(body, c.still_read));
    run("DELETE FROM direct_deposits; DELETE FROM requirements");
  }

  // More settings than a result holds: stale_days is still looked up by its
  // name (5 days, so the account last moved 10 days ago is quiet); only a
  // setting that cannot be looked up leaves the quiet accounts unsaid.
  insert_rows(513, "INSERT INTO settings (name, value) SELECT 'filler.' || i, '' FROM k");
  run("INSERT INTO settings (name, value) VALUES ('stale_days', '5');"
      "INSERT INTO transactions (account_id, happened_on, kind, amount_cents) VALUES (1, date('now', '-10 days'), "
      "'deposit', 100)");
  const std::string quiet = "<h2>Quiet accounts</h2><table><thead><tr><th>Account</th><th>Bank</th><th>Who</th>"
                            "<th>Last activity</th></tr></thead><tbody><tr><td class=name><a href=/account?id=1>Only"
                            "</a></td><td>Bank</td><td>Ada</td><td>" +
                            SqliteFile(database_path()).text("SELECT date('now', '-10 days')") + "</td></tr>";
  EXPECT_TRUE(has(page(), quiet)) << page();
  run("ALTER TABLE settings RENAME TO settings_gone");
  EXPECT_TRUE(has(page(), std::string("<h2>Quiet accounts</h2>") + kUnreadable));
  run("ALTER TABLE settings_gone RENAME TO settings; DELETE FROM settings; DELETE FROM transactions");

  // More accounts than a result holds: the first table shows the offers it
  // could read and says that the rest could not be, and "Bonuses not posted"
  // cannot say which payout date stands.
  insert_rows(513, "INSERT INTO accounts (institution_id, entity_id, label, account_number, routing_number) "
                   "SELECT 1, 1, 'Extra ' || i, '', '' FROM k");
  run("INSERT INTO offers (account_id, name, expected_by) VALUES (0, 'To open', ''), (1, 'Held', '')");
  const std::string body = page();
  EXPECT_TRUE(has(body, "<tr class=loose><td class=name><a href=/offers>To open</a></td>"));
  EXPECT_TRUE(has(body, "</tbody></table><p class=msg>This list could not be read")) << body;
  EXPECT_FALSE(has(body, "Nothing live."));
  EXPECT_TRUE(has(body, std::string("<h2>Bonuses not posted</h2>") + kUnreadable));
  EXPECT_TRUE(has(body, std::string("<h2>Balances and fees</h2>") + kUnreadable));
  EXPECT_TRUE(has(body, std::string("<h2>Quiet accounts</h2>") + kUnreadable));
}

}  // namespace
}  // namespace vh::test
