// The dashboard in process, against a real database file: an empty
// household, the totals' wording, the lists a removed account leaves, the
// payout dates of bonuses not posted and their marks, and sections whose
// statements fail, each of which says it could not be read instead of
// saying there is nothing to do.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

TEST_F(Dashboard, ARemovedAccountLeavesTheListsOfWhatIsDueToTurnOffAndNotPosted) {
  // Two accounts alike, each with a requirement due, a direct deposit to turn
  // off and a bonus not posted, all three late; account 2 is then removed.
  run("INSERT INTO entities (id, name) VALUES (1, 'Ada'); INSERT INTO institutions (id, name) VALUES (1, 'Bank');"
      "INSERT INTO accounts (id, institution_id, entity_id, label, account_number, routing_number) VALUES"
      " (1, 1, 1, 'Kept', '', ''), (2, 1, 1, 'Gone', '', '');"
      "INSERT INTO requirements (account_id, type_id, label, due_on, lead_days) VALUES"
      " (1, 1, 'Kept hold', date('now', '-2 days'), 14), (2, 1, 'Gone hold', date('now', '-2 days'), 14);"
      "INSERT INTO direct_deposits (account_id, source, turn_off_by) VALUES"
      " (1, 'Kept job', date('now', '-3 days')), (2, 'Gone job', date('now', '-3 days'));"
      "INSERT INTO offers (account_id, name, reward_cents, expected_by) VALUES"
      " (1, 'Kept bonus', 10000, date('now', '-4 days')), (2, 'Gone bonus', 20000, date('now', '-4 days'))");
  const struct {
    const char* heading;
    const char* record;  // the text its row shows for the record
    const char* days;    // how late it is
  } sections[] = {
      {"Requirements due", "hold", "2 days ago"},
      {"Direct deposits to turn off", "job", "3 days ago"},
      {"Bonuses not posted", "bonus", "4 days ago"},
  };
  // Whether the section lists the account's row, marked late.
  const auto lists = [&](const std::string& body, const std::string& heading, const std::string& account,
                         const std::string& record, const std::string& days) {
    const size_t start = body.find("<h2>" + heading + "</h2>");
    const std::string part = body.substr(start, body.find("<h2>", start + 1) - start);
    const size_t at = part.find(">" + account + " " + record + "<");
    if (at == std::string::npos) return false;
    const size_t row = part.rfind("<tr", at);
    const std::string shown = part.substr(row, part.find("</tr>", at) - row);
    EXPECT_TRUE(has(shown, "<tr class=danger><td class=day>" + days + "</td>")) << shown;
    EXPECT_TRUE(has(shown, "<td class=name>" + account + "</td>")) << shown;
    return true;
  };
  std::string body = page();
  for (const auto& s : sections) {
    SCOPED_TRACE(s.heading);
    EXPECT_TRUE(lists(body, s.heading, "Kept", s.record, s.days)) << body;
    EXPECT_TRUE(lists(body, s.heading, "Gone", s.record, s.days)) << body;
  }

  cookies += "; " + csrf_cookie();
  const Reply removed = request("POST", "/account/delete", cookies, "csrf=" + csrf_token() + "&id=2");
  ASSERT_EQ(removed.status, 303);
  ASSERT_EQ(SqliteFile(database_path()).text("SELECT is_deleted FROM accounts WHERE id = 2"), "1");
  body = page();
  for (const auto& s : sections) {
    SCOPED_TRACE(s.heading);
    EXPECT_TRUE(lists(body, s.heading, "Kept", s.record, s.days)) << body;
    EXPECT_FALSE(lists(body, s.heading, "Gone", s.record, s.days)) << body;
  }
}

// A bonus not posted shows the account's payout date when the account has
// one, else the offer's own expected date, and is marked late by the day
// count it shows, whichever that is.
TEST_F(Dashboard, ABonusNotPostedIsMarkedByTheDayCountItShows) {
  struct Case {
    const char* label;
    std::string expected_by;  // the offer's own date, as SQL
    const char* basis;
    int payout_n;
    std::string completed_on;  // its one done requirement, as SQL; empty for none
    std::string shown;         // the date the row shows, as SQL
    const char* days;
    bool danger;
  };
  const std::vector<Case> cases = {
      // The account's payout date: 30 days after a requirement done 10 days
      // ago, or the day a requirement was done 9 days ago, whatever the
      // offer's own date says.
      {"Payout date ahead, own passed", "date('now', '-1 day')", "days", 30, "date('now', '-10 days')",
       "date('now', '+20 days')", "20 days", false},
      {"Payout date passed, own ahead", "date('now', '+20 days')", "days", 0, "date('now', '-9 days')",
       "date('now', '-9 days')", "9 days ago", true},
      // No payout date of the account's (a completion that is no date): the offer's own.
      {"No payout date, own passed", "date('now', '-1 day')", "days", 30, "'soon'", "date('now', '-1 day')",
       "1 day ago", true},
      {"No payout date, own ahead", "date('now', '+3 days')", "days", 30, "'soon'", "date('now', '+3 days')",
       "3 days", false},
      {"No date at all", "''", "", 0, "", "''", "", false},
      // A date the engine cannot read has no day count to pass.
      {"A date that is no date", "'next week'", "", 0, "", "'next week'", "", false},
  };
  run("INSERT INTO entities (id, name) VALUES (1, 'Ada'); INSERT INTO institutions (id, name) VALUES (1, 'Bank')");
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string id = std::to_string(i + 1);
    run("INSERT INTO accounts (id, institution_id, entity_id, label, account_number, routing_number) VALUES (" + id +
        ", 1, 1, '" + c.label + "', '', '');"
        "INSERT INTO offers (account_id, name, reward_cents, expected_by, payout_basis, payout_n) VALUES (" + id +
        ", 'Offer " + id + "', 10000, " + c.expected_by + ", '" + c.basis + "', " + std::to_string(c.payout_n) + ")");
    if (!c.completed_on.empty())
      run("INSERT INTO requirements (account_id, type_id, label, status, completed_on) VALUES (" + id +
          ", 1, 'Hold', 'done', " + c.completed_on + ")");
  }
  const std::string body = page();
  const size_t start = body.find("<h2>Bonuses not posted</h2>");
  ASSERT_NE(start, std::string::npos);
  const std::string section = body.substr(start, body.find("<h2>", start + 1) - start);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    const std::string shown = SqliteFile(database_path()).text("SELECT " + c.shown);
    EXPECT_TRUE(has(section, std::string(c.danger ? "<tr class=danger>" : "<tr>") + "<td class=day>" + c.days +
                                 "</td><td>" + shown + "</td><td class=name>" + c.label +
                                 "</td><td>Bank</td><td>Ada</td><td>Offer " + std::to_string(i + 1) +
                                 "</td><td class=num>$100.00</td></tr>"))
        << section;
  }
}

// Each date window of the dashboard at its edges, every date relative to the
// database engine's today: what each section lists, and how its row opens.
TEST_F(Dashboard, EachDateWindowListsUpToItsEdgeAndMarksWhatIsLate) {
  const auto day = [](int n) { return "date('now', '" + std::to_string(n) + " days')"; };
  // A card whose fee next lands n days from today (four years back keeps a 29 February).
  const auto card = [&](const std::string& label, int n) {
    return "('" + label + "', 'credit card', 9500, date('now', '" + std::to_string(n) + " days', '-4 years'))";
  };
  // A checking account of Ada's at the bank; more columns as ", name" and ", value" lists.
  const auto account = [&](int id, const std::string& label, const std::string& columns = "",
                           const std::string& values = "") {
    run("INSERT INTO accounts (id, institution_id, entity_id, account_number, routing_number, label" + columns +
        ") VALUES (" + std::to_string(id) + ", 1, 1, '', '', '" + label + "'" + values + ")");
  };
  run("INSERT INTO entities (id, name) VALUES (1, 'Ada'); INSERT INTO institutions (id, name) VALUES (1, 'Bank')");
  // Cards whose annual fee lands today, in 59, 60 and 61 days, and a year less a day from now.
  run("INSERT INTO accounts (institution_id, entity_id, account_number, routing_number, label, kind, "
      "annual_fee_cents, opened_on) SELECT 1, 1, '', '', * FROM (VALUES " + card("Fee today", 0) + ", " +
      card("Fee in 59", 59) + ", " + card("Fee in 60", 60) + ", " + card("Fee in 61", 61) + ", " +
      card("Fee a day ago", -1) + ")");
  // Open requirements due around their lead of 14 days; direct deposits to turn off.
  account(11, "Reqs");
  run("INSERT INTO requirements (account_id, type_id, label, due_on, lead_days) VALUES"
      " (11, 1, 'Due in 14', " + day(14) + ", 14), (11, 1, 'Due in 15', " + day(15) + ", 14),"
      " (11, 1, 'Due today', " + day(0) + ", 14), (11, 1, 'Due yesterday', " + day(-1) + ", 14)");
  account(12, "Deposits");
  run("INSERT INTO direct_deposits (account_id, source, turn_off_by) VALUES (12, 'Job in a year', " + day(365) +
      "), (12, 'Job today', " + day(0) + "), (12, 'Job yesterday', " + day(-1) + ")");
  // Safe to close from today or tomorrow, after a clawback that ends today or tomorrow.
  account(13, "Safe today", ", safe_to_close_on", ", " + day(0));
  account(14, "Safe tomorrow", ", safe_to_close_on", ", " + day(1));
  account(15, "Clawback over", ", safe_to_close_on, clawback_until", ", " + day(-9) + ", " + day(0));
  account(16, "Clawback tomorrow", ", safe_to_close_on, clawback_until", ", " + day(-9) + ", " + day(1));
  // Last moved 45 and 46 days ago.
  account(17, "Quiet 45");
  account(18, "Quiet 46");
  run("INSERT INTO transactions (account_id, happened_on, kind, amount_cents) VALUES (17, " + day(-45) +
      ", 'deposit', 100), (18, " + day(-46) + ", 'deposit', 100)");
  // Offers still to open by today or yesterday; bonuses due five days ago
  // with a requirement open, yesterday and today with all done (paid the day
  // the requirement was), and expected today and yesterday.
  for (const auto& [id, label] : {std::pair{19, "Late, a requirement open"}, {20, "Late, all done"},
                                  {21, "Due today, all done"}, {22, "Expected today"}, {23, "Expected yesterday"}})
    account(id, label);
  run("INSERT INTO requirements (account_id, type_id, status, completed_on) VALUES"
      " (19, 1, 'open', ''), (20, 1, 'done', " + day(-1) + "), (21, 1, 'done', " + day(0) + ")");
  run("INSERT INTO offers (account_id, institution_id, name, open_by, expected_by, payout_basis) VALUES"
      " (0, 1, 'Open by today', " + day(0) + ", '', ''), (0, 1, 'Open by yesterday', " + day(-1) + ", '', ''),"
      " (19, 1, 'o', '', " + day(-5) + ", ''), (20, 1, 'o', '', '', 'days'), (21, 1, 'o', '', '', 'days'),"
      " (22, 1, 'o', '', " + day(0) + ", ''), (23, 1, 'o', '', " + day(-1) + ", '')");
  const struct {
    const char* section;  // its heading
    const char* name;     // the text a row shows for its record
    const char* opens;    // how the row opens, or "" for no row
    const char* days;     // its day count as shown
  } cases[] = {
      {"Where each churn stands", "Open by today", "<tr class=loose>", "today"},
      {"Where each churn stands", "Open by yesterday", "<tr class=danger>", "1 day ago"},
      {"Where each churn stands", "Late, a requirement open", "<tr>", "5 days ago"},
      {"Where each churn stands", "Late, all done", "<tr class=danger>", "1 day ago"},
      {"Where each churn stands", "Due today, all done", "<tr>", "today"},
      {"Requirements due", "Due in 14", "<tr>", "14 days"},
      {"Requirements due", "Due in 15", "", ""},
      {"Requirements due", "Due today", "<tr>", "today"},
      {"Requirements due", "Due yesterday", "<tr class=danger>", "1 day ago"},
      {"Direct deposits to turn off", "Job in a year", "<tr>", "365 days"},
      {"Direct deposits to turn off", "Job today", "<tr>", "today"},
      {"Direct deposits to turn off", "Job yesterday", "<tr class=danger>", "1 day ago"},
      {"Annual fees landing", "Fee today", "<tr>", "today"},
      {"Annual fees landing", "Fee in 59", "<tr>", "59 days"},
      {"Annual fees landing", "Fee in 60", "<tr>", "60 days"},
      {"Annual fees landing", "Fee in 61", "", ""},
      {"Annual fees landing", "Fee a day ago", "", ""},
      {"Bonuses not posted", "Expected today", "<tr>", "today"},
      {"Bonuses not posted", "Expected yesterday", "<tr class=danger>", "1 day ago"},
      {"Safe to close", "Safe today", "<tr>", ""},
      {"Safe to close", "Safe tomorrow", "", ""},
      {"Safe to close", "Clawback over", "<tr>", ""},
      {"Safe to close", "Clawback tomorrow", "", ""},
      {"Quiet accounts", "Quiet 45", "", ""},
      {"Quiet accounts", "Quiet 46", "<tr>", ""},
  };
  const std::string body = page();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + ": " + c.name);
    const std::string heading = std::string("<h2>") + c.section + "</h2>";
    const size_t start = body.find(heading);
    ASSERT_NE(start, std::string::npos);
    const std::string section = body.substr(start, body.find("<h2>", start + 1) - start);
    const size_t at = section.find(std::string(">") + c.name + "<");
    if (*c.opens == '\0') {
      EXPECT_EQ(at, std::string::npos) << section;
      continue;
    }
    if (at == std::string::npos) {
      ADD_FAILURE() << "not listed: " << section;
      continue;
    }
    const size_t row = section.rfind("<tr", at);
    const std::string shown = section.substr(row, section.find("</tr>", at) - row);
    EXPECT_EQ(shown.substr(0, shown.find('>') + 1), c.opens) << shown;
    if (*c.days != '\0') {
      EXPECT_NE(shown.find(std::string(">") + c.days + "</td>"), std::string::npos) << shown;
    }
  }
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
