// The Eligibility page in process over a real database file: the four
// windows after a closing across month ends and leap days as one table, the
// rows' states, the 5/24 counts, the picker, and statements that fail.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "pages/routes.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

// Fixture for the Eligibility page: each test signs in as user 1, seeds five people and adds banks
// and accounts straight into the database file the page reads.
class Eligibility : public WebFixture {
 protected:
  // The base setup runs first; then the routes and cookies are set. Five people get ids 1 to 5,
  // and Bo (2) is marked removed, which the picker and count tests depend on.
  void SetUp() override {
    WebFixture::SetUp();
    use_routes(pages::kRoutes);
    cookies = session_for(1) + "; " + csrf_cookie();
    db().run("INSERT INTO entities (id, name, is_deleted) VALUES (1, 'Ada', 0), (2, 'Bo', 1), (3, 'Cy', 0),"
             " (4, 'Dee', 0), (5, 'Eve', 0)");
  }
  // Opens the database by path on each call, so each test step can run SQL against the same file
  // the page queries.
  SqliteFile db() const { return SqliteFile(database_path()); }

  // A bank of that name with one account of the person's; closed_on and
  // opened_on are SQL expressions.
  void account(int64_t person, const std::string& bank, const std::string& status, const std::string& closed_on,
               const std::string& kind = "checking", const std::string& opened_on = "''", int is_deleted = 0) {
    // The bank row is inserted only when no bank has that name, so repeated calls with one name
    // share one institution and add accounts to it. The account then finds its bank by name. Bank,
    // kind and status are spliced inside single quotes and must not contain one; closed_on and
    // opened_on go in raw, so a literal date needs its own quotes, as in "'2001-01-01'".
    db().run("INSERT INTO institutions (name) SELECT '" + bank + "' WHERE NOT EXISTS (SELECT 1 FROM institutions "
             "WHERE name = '" + bank + "');"
             "INSERT INTO accounts (institution_id, entity_id, kind, status, opened_on, closed_on, is_deleted,"
             " account_number, routing_number) SELECT id, " + std::to_string(person) + ", '" + kind + "', '" +
             status + "', " + opened_on + ", " + closed_on + ", " + std::to_string(is_deleted) +
             ", '', '' FROM institutions WHERE name = '" + bank + "'");
  }
  // Returns only the body of the GET; the session and CSRF cookies from SetUp go with every
  // request.
  std::string page(const std::string& query) { return get("/eligibility" + query, cookies).body; }

  // Set once in SetUp to the session for user 1 plus the CSRF cookie.
  std::string cookies;
};

// The row of a bank, from its name cell to its end.
std::string row_of(const std::string& page, const std::string& bank) {
  // Matches the name cell exactly, so the bank must be given as the page writes it, HTML-escaped,
  // as with "Kept &lt;b&gt;".
  const size_t at = page.find("<td class=name>" + bank + "</td>");
  // Tests compare against this marker to assert that a bank has no row.
  if (at == std::string::npos) return "<no row>";
  // Searches back for "<tr" rather than "<tr>", so a row carrying a class such as danger is still
  // found whole.
  const size_t start = page.rfind("<tr", at);
  // The 5 is the length of "</tr>", so the slice ends with the closing tag included.
  return page.substr(start, page.find("</tr>", at) + 5 - start);
}

// Day counts ahead vary with today: each is written as N.
std::string without_day_counts(const std::string& row) {
  // Only counts of 1 day or more match; a 0d count would stay as it is, and "clear" pills are left
  // untouched.
  return std::regex_replace(row, std::regex("<span class=none>[1-9][0-9]*d</span>"), "<span class=none>Nd</span>");
}

// A window cell with its count already written as N, matching what without_day_counts leaves.
std::string window(const std::string& date) { return "<td class=day>" + date + " <span class=none>Nd</span></td>"; }
std::string closed_row(const std::string& bank, const std::string& closed, const std::string& w6,
                       const std::string& w12, const std::string& w18, const std::string& w24) {
  // Expected row with no class, since every account here is closed, and a count of 1 that the test
  // swaps out where a bank holds more.
  return "<tr><td class=name>" + bank + "</td><td class=num>1</td><td>" + closed + "</td>" + window(w6) +
         window(w12) + window(w18) + window(w24) + "</tr>";
}

// Each window adds 6, 12, 18 or 24 months to the closing, and a day past the month's end carries
// over. For example, 2098-08-31 plus 6 months is 2099-02-31; February 2099 has 28 days, so the
// three extra days give 2099-03-03. For 2096, a leap year, the same gives 2096-03-02.
TEST_F(Eligibility, TheFourWindowsRunFromTheLastClosingAcrossMonthEndsAndLeapDays) {
  // Closings ahead of today, so that every window shows its date.
  const struct {
    const char* bank;
    const char* closed;
    const char* w6;
    const char* w12;
    const char* w18;
    const char* w24;
  } cases[] = {
      // A day past the end of the month carries into the next one.
      {"A 31 August", "2098-08-31", "2099-03-03", "2099-08-31", "2100-03-03", "2100-08-31"},
      {"B 31 August before a leap year", "2095-08-31", "2096-03-02", "2096-08-31", "2097-03-03", "2097-08-31"},
      {"C a leap day", "2096-02-29", "2096-08-29", "2097-03-01", "2097-08-29", "2098-03-01"},
      {"D 31 December", "2099-12-31", "2100-07-01", "2100-12-31", "2101-07-01", "2101-12-31"},
      {"E 31 March", "2099-03-31", "2099-10-01", "2100-03-31", "2100-10-01", "2101-03-31"},
      {"F 30 August in 2099", "2099-08-30", "2100-03-02", "2100-08-30", "2101-03-02", "2101-08-30"},
      {"G mid-month", "2097-05-15", "2097-11-15", "2098-05-15", "2098-11-15", "2099-05-15"},
  };
  // Each case is its own bank for person 1, so each row shows one closing.
  for (const auto& c : cases) account(1, c.bank, "closed", std::string("'") + c.closed + "'");
  // The latest of several closings counts.
  account(1, "A 31 August", "closed", "'2090-01-01'");
  const std::string body = page("?entity=1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bank);
    const std::string expected = closed_row(c.bank, c.closed, c.w6, c.w12, c.w18, c.w24);
    // "A 31 August" also holds the account closed in 2090, so its count is 2, while its row still
    // shows 2098-08-31, the later closing.
    const std::string held = std::string(c.bank) == "A 31 August" ? "2" : "1";
    EXPECT_EQ(without_day_counts(row_of(body, c.bank)),
              std::regex_replace(expected, std::regex("<td class=num>1"), "<td class=num>" + held));
  }
}

TEST_F(Eligibility, AWindowThatEndsTodayIsClearAndOneThatEndsTomorrowShowsItsDate) {
  // The closing falls six months before today, so its first window ends today whenever the month
  // arithmetic goes back and forth evenly.
  account(1, "Today", "closed", "date('now', '-6 months')");
  account(1, "Tomorrow", "closed", "date('now', '+1 day', '-6 months')");
  // All four windows of a 2001 closing have passed, so every cell is clear.
  account(1, "Long ago", "closed", "'2001-01-15'");
  const std::string body = page("?entity=1");
  // Each window as the engine reckons it: the date and the days to it.
  for (const char* bank : {"Today", "Tomorrow"}) {
    SCOPED_TRACE(bank);
    std::string expected_cells;
    for (const char* months : {"+6 months", "+12 months", "+18 months", "+24 months"}) {
      // The query gives the window's date and the whole days from today to it. The text returned
      // holds the date in its first ten characters and the day count after one separator
      // character.
      const std::string q = std::string("SELECT date(closed_on, '") + months + "'), CAST(julianday(date(closed_on, '" +
                            months + "')) - julianday(date('now')) AS INTEGER) FROM accounts a JOIN institutions i "
                            "ON i.id = a.institution_id WHERE i.name = '" + bank + "'";
      const std::string got = db().text(q);
      const std::string date = got.substr(0, 10);
      const int days = std::stoi(got.substr(11));
      // A count of 1 or more shows the date and the count; 0 or less, meaning the window ends
      // today or earlier, shows the clear pill.
      expected_cells += days >= 1 ? "<td class=day>" + date + " <span class=none>" + std::to_string(days) + "d</span></td>"
                                  : std::string("<td class=day><span class='pill done'>clear</span></td>");
    }
    const std::string row = row_of(body, bank);
    EXPECT_NE(row.find(expected_cells), std::string::npos) << row;
  }
  // Near a month's end six months back is not six months ahead of it; on
  // every other day the windows end today and tomorrow.
  if (db().text("SELECT date('now', '-6 months', '+6 months') = date('now')") == "1") {
    EXPECT_NE(row_of(body, "Today").find("<td class=day><span class='pill done'>clear</span></td><td class=day>"),
              std::string::npos);
  }
  if (db().text("SELECT date('now', '+1 day', '-6 months', '+6 months') = date('now', '+1 day')") == "1") {
    // Tomorrow's first window ends a day ahead, so its first cell counts 1d.
    EXPECT_NE(row_of(body, "Tomorrow").find(" <span class=none>1d</span></td>"), std::string::npos);
  }
  EXPECT_EQ(row_of(body, "Long ago"),
            "<tr><td class=name>Long ago</td><td class=num>1</td><td>2001-01-15</td>"
            "<td class=day><span class='pill done'>clear</span></td>"
                "<td class=day><span class='pill done'>clear</span></td>"
                "<td class=day><span class='pill done'>clear</span></td>"
                "<td class=day><span class='pill done'>clear</span></td></tr>");
}

TEST_F(Eligibility, ABankRowShowsWhetherAnAccountIsStillOpenThere) {
  // One open and one closed account at the same bank: the row is marked danger, counts 2 and shows
  // the pill beside the closing date. All windows are clear, as the closing is in 2001.
  account(1, "Mixed", "open", "''");
  account(1, "Mixed", "closed", "'2001-03-04'");
  // A closed account with no closing date has no clock to start, so the row shows "never closed"
  // and dashes.
  account(1, "Never", "closed", "''");
  // Only the status "open" marks a row; here the row must begin with a plain "<tr><td".
  account(1, "Free text", "opened", "''");
  account(1, "Kept <b>", "closed", "''");
  account(1, "Removed bank", "closed", "'2001-01-01'");
  db().run("UPDATE institutions SET is_deleted = 1 WHERE name = 'Removed bank'");
  // The sixth argument, 1, removes the account itself. This bank has no other account, so no row
  // is left.
  account(1, "Removed account", "open", "''", "checking", "''", 1);
  const std::string body = page("?entity=1");
  const std::string dashes = "<td class=day><span class=none>&mdash;</span></td>";
  const std::string clear = "<td class=day><span class='pill done'>clear</span></td>";
  EXPECT_EQ(row_of(body, "Mixed"), "<tr class=danger><td class=name>Mixed</td><td class=num>2</td><td><span "
                                   "class='pill late'>still open</span> 2001-03-04</td>" +
                                       clear + clear + clear + clear + "</tr>");
  EXPECT_EQ(row_of(body, "Never"), "<tr><td class=name>Never</td><td class=num>1</td><td><span class=none>never "
                                   "closed</span></td>" + dashes + dashes + dashes + dashes + "</tr>");
  EXPECT_EQ(row_of(body, "Free text").rfind("<tr><td", 0), 0u);
  EXPECT_NE(row_of(body, "Kept &lt;b&gt;"), "<no row>");
  EXPECT_EQ(row_of(body, "Removed bank"), "<no row>");
  EXPECT_EQ(row_of(body, "Removed account"), "<no row>");
  EXPECT_NE(body.find("<p class=foot>The clock starts the day you CLOSE an account"), std::string::npos);
}

TEST_F(Eligibility, TheCountsTakeThePersonsAccountsOpenedInTheLast24Months) {
  const std::string recent = "date('now', '-3 months')";
  // Dee's accounts, most opened three months back, test which kinds and dates the counts take.
  account(4, "Bank", "open", "''", "credit card", recent);
  account(4, "Bank", "open", "''", "Business CREDIT card", recent);
  account(4, "Bank", "open", "''", "CREDIT", recent);
  account(4, "Bank", "open", "''", "checking", recent);
  account(4, "Bank", "closed", "'2025-01-01'", "credit card", recent);
  account(4, "Bank", "open", "''", "credit card", recent, 1);
  // Exactly 24 months back, and a day later: the same day two years before,
  // but for a leap day, which that February lacks, so its 28th.
  const std::string exactly =
      "CASE WHEN strftime('%m-%d', 'now') = '02-29' THEN date('now', 'start of month', '-2 years', '+27 days') "
      "ELSE date('now', '-24 months') END";
  // Expected: six accounts fall inside the window. These are the five live ones from three months
  // back, the closed one included, and the one a day after this mark. The one exactly at this
  // mark, the removed one and the one with no opening date are left out.
  account(4, "Bank", "open", "''", "credit card", exactly);
  // For example, on a 29 February, start of month gives the 1st; two years back lands in a
  // non-leap February, and +27 days gives its 28th.
  account(4, "Bank", "open", "''", "credit card", "date(" + exactly + ", '+1 day')");
  account(4, "Bank", "open", "''", "credit card", "''");
  account(5, "Bank", "open", "''", "credit card", recent);
  // Bo (2) is a removed person, yet this account is expected in Bo's count.
  account(2, "Bank", "open", "''", "credit card", recent);
  const struct {
    const char* query;
    const char* lines;
  } cases[] = {
      {"?entity=4", "<strong>4</strong> personal cards opened in the last 24 months"},
      {"?entity=4", "Accounts of every kind opened in that window: <strong>6</strong></p>"},
      {"?entity=5", "<strong>1</strong> personal card opened in the last 24 months"},
      {"?entity=3", "<strong>0</strong> personal cards opened"},
      // A removed person's live accounts still count.
      {"?entity=2", "<strong>1</strong> personal card opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_NE(page(c.query).find(c.lines), std::string::npos);
  }
  // Cy holds no accounts, so the bank table gives way to this message.
  EXPECT_NE(page("?entity=3").find("<p class=none>No account at any bank for this person yet.</p>"),
            std::string::npos);
}

TEST_F(Eligibility, WithoutAPersonOnlyThePickerShows) {
  // A missing, zero or non-numeric entity each counts as no person chosen.
  for (const char* query : {"", "?entity=0", "?entity=abc", "?entity=1x"}) {
    SCOPED_TRACE(query);
    const std::string body = page(query);
    // Bo, the removed person, is absent from the options, which follow the ids of the live people.
    EXPECT_NE(body.find("<select name=entity onchange='this.form.submit()'><option value=1>Ada</option>"
                        "<option value=3>Cy</option><option value=4>Dee</option><option value=5>Eve</option>"
                        "</select></label><button class=primary>Show</button></form></div>"
                        "<p class=none>Pick a person to see where they stand at each bank.</p>"),
              std::string::npos)
        << body;
    // With no person chosen, the 5/24 section is left out entirely.
    EXPECT_EQ(body.find("5/24"), std::string::npos);
    // The nav link for this page is marked as the current one.
    EXPECT_NE(body.find("<a href=/eligibility aria-current=page>Eligibility</a>"), std::string::npos);
  }
  EXPECT_NE(page("?entity=3").find("<option value=3 selected>Cy</option>"), std::string::npos);
  // A removed person is nobody's option.
  EXPECT_EQ(page("?entity=2").find(" selected>"), std::string::npos);
}

TEST_F(Eligibility, PeopleThatCannotBeReadGiveTheNoticeInPlaceOfThePicker) {
  // Five people are seeded, one removed: 509 more make 513 live ones.
  db().run("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 509)"
           " INSERT INTO entities (name) SELECT 'Person ' || i FROM k");
  // Ada gets an account at a bank so the page has a row to show for her.
  account(1, "Bank", "closed", "'2001-01-01'");
  const std::string notice =
      "<p class=msg>This list could not be read, so it is not shown: either it has more than 512 rows, more than "
      "one page shows, or the database did not answer. Reload the page to try again.</p>";
  const std::string none = page("");
  EXPECT_NE(none.find(notice + "<p class=none>Pick a person to see where they stand at each bank.</p>"),
            std::string::npos)
      << none;
  // With the list unread, no select is written at all.
  EXPECT_EQ(none.find("<select"), std::string::npos);
  // The person asked for is still shown: only the picker needs the list.
  const std::string ada = page("?entity=1");
  // The notice comes right before the 5/24 line. Ada's only account is a checking account with no
  // opening date, so the count is 0.
  EXPECT_NE(ada.find(notice + "<p class=bal>5/24: <strong>0</strong>"), std::string::npos) << ada;
  EXPECT_NE(ada.find("<td class=name>Bank</td>"), std::string::npos);
  EXPECT_EQ(ada.find("<select"), std::string::npos);
}

TEST_F(Eligibility, AStatementThatFailsShowsTheNoticeNeverZeroOrNoAccount) {
  // A card opened today, so the 5/24 count for Ada is 1 while the accounts table stands.
  account(1, "Bank", "closed", "'2001-01-01'", "credit card", "date('now')");
  // With the banks table gone, the bank list fails, but the count, read from accounts, still shows
  // 1.
  db().run("DROP TABLE institutions");
  const std::string no_banks = page("?entity=1");
  EXPECT_NE(no_banks.find("<strong>1</strong> personal card opened"), std::string::npos);
  EXPECT_NE(no_banks.find("This list could not be read"), std::string::npos);
  // A failed list must give the notice, not the message for a person with no accounts.
  EXPECT_EQ(no_banks.find("No account at any bank"), std::string::npos);
  // With accounts gone as well, the count's statement fails too. The 5/24 section is dropped
  // rather than shown as 0, and the page still answers 200.
  db().run("DROP TABLE accounts");
  const std::string nothing = page("?entity=1");
  EXPECT_EQ(nothing.find("5/24"), std::string::npos);
  EXPECT_EQ(nothing.find("<strong>0</strong>"), std::string::npos);
  EXPECT_EQ(get("/eligibility?entity=1", cookies).status, 200);
}

}  // namespace
}  // namespace vh::test
