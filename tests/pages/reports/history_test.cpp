// The History page over a small fixture: every live account, newest first,
// with what its offers promised (cash and points) and what posted, and the
// totals of both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/reports/report_fixture.hpp"

namespace vh::test {
namespace {

// Adds nothing to ReportPages; the tests below get its database, `run`, `page`, `has` and
// `table_rows` as they are.
class History : public ReportPages {};

TEST_F(History, EveryAccountWithItsPromisedAndPaidBonusesAndTheTotals) {
  // The deleted bank and the deleted person still name the live accounts 2 and 4. Account 6 is
  // deleted, so it is left out, and so is its offer. Offer 'removed' is deleted too, so its 99999
  // cents and 7 points are dropped.
  run("INSERT INTO institutions (id, name, is_deleted) VALUES (1, 'Chase', 0), (2, 'Old Bank', 1);"
      "INSERT INTO entities (id, name, is_deleted) VALUES (1, 'Ada', 0), (2, 'Bo', 1);"
      "INSERT INTO accounts (id, institution_id, entity_id, label, kind, status, opened_on, closed_on, is_deleted,"
      " account_number, routing_number) VALUES"
      " (1, 1, 1, 'Total Checking', 'checking', 'open', '2024-05-01', '', 0, '', ''),"
      " (2, 2, 2, 'Closed <one>', 'savings', 'closed', '2023-01-10', '2023-09-01', 0, '', ''),"
      " (3, 1, 1, 'Points card', 'credit', 'open', '2024-01-01', '', 0, '', ''),"
      " (4, 1, 2, 'Waiting', 'checking', 'open', '2022-07-07', '', 0, '', ''),"
      " (5, 1, 1, 'Undated', 'checking', 'open', '', '', 0, '', ''),"
      " (6, 1, 1, 'Removed', 'checking', 'open', '2025-01-01', '', 1, '', '');"
      "INSERT INTO offers (account_id, name, reward_cents, reward_points, posted_on, posted_cents, is_deleted)"
      " VALUES (1, 'cash and points', 10000, 500, '', 0, 0), (1, 'posted', 5000, 0, '2024-07-01', 5000, 0),"
      " (1, 'removed', 99999, 7, '', 0, 1),"
      " (3, 'points only', 0, 60000, '', 0, 0),"
      " (4, 'nothing posted', 20000, 0, '', 0, 0),"
      " (5, 'clawed back', -50000, 0, '', 0, 0),"
      " (6, 'of a removed account', 1000, 0, '', 0, 0)");
  const Reply r = page("/history");
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(has(r, "<a href=/history aria-current=page>History</a>"));
  EXPECT_TRUE(has(r, "<h2>Every account</h2><table>"));
  // Rows are ordered by opening date, newest first: 2024-05-01, 2024-01-01, 2023-01-10,
  // 2022-07-07, and the account with no date comes last. Account 1 promises 10000 + 5000 cents and
  // 500 points, and 5000 cents of that posted. Account 3 promises points alone, and its paid cell
  // shows a dash. Account 4 promises cash that has not posted, so it shows $0.00. Account 2 has no
  // offers, so both of its cells show a dash. The label 'Closed <one>' comes out HTML-escaped.
  const std::vector<std::vector<std::string>> expected = {
      {"Ada", "Chase", "Total Checking", "checking", "2024-05-01", "", "open", "$150.00 + 500 pts", "$50.00"},
      {"Ada", "Chase", "Points card", "credit", "2024-01-01", "", "open", "$0.00 + 60000 pts", "&mdash;"},
      {"Bo", "Old Bank", "Closed &lt;one&gt;", "savings", "2023-01-10", "2023-09-01", "closed", "&mdash;",
       "&mdash;"},
      {"Bo", "Chase", "Waiting", "checking", "2022-07-07", "", "open", "$200.00", "$0.00"},
      {"Ada", "Chase", "Undated", "checking", "", "", "open", "-$500.00", "$0.00"},
  };
  EXPECT_EQ(table_rows(r.body), expected);
  // Each label links to its account's page by id.
  EXPECT_TRUE(has(r, "<td class=name><a href=/account?id=1>Total Checking</a></td>"));
  // Points are not totalled; a negative total keeps its sign.
  EXPECT_TRUE(has(r, "</tbody><tfoot><tr><td colspan=7><strong>Total</strong></td><td class=num><strong>-$150.00"
                     "</strong></td><td class=num><strong>$50.00</strong></td></tr></tfoot></table><p class=foot>"
                     "Promised is what the offers say"));
}

// 513 offers is one more than the 512 rows the message names.
TEST_F(History, PointsThatCannotBeReadGiveTheNoticeInThePromisedCellNeverASmallerAmount) {
  // Account 1 has more live offers than a result holds, so its points cannot
  // be read; account 2's can.
  run("INSERT INTO institutions (id, name) VALUES (1, 'Chase'); INSERT INTO entities (id, name) VALUES (1, 'Ada');"
      "INSERT INTO accounts (id, institution_id, entity_id, label, opened_on, account_number, routing_number)"
      " VALUES (1, 1, 1, 'Many offers', '2024-02-01', '', ''), (2, 1, 1, 'One offer', '2024-01-01', '', '');"
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 513)"
      " INSERT INTO offers (account_id, name, reward_cents, reward_points) SELECT 1, 'o' || i, 100, 10 FROM k;"
      "INSERT INTO offers (account_id, name, reward_cents, reward_points) VALUES (2, 'single', 2500, 700)");
  const Reply r = page("/history");
  ASSERT_EQ(r.status, 200);
  // The promised cell gives the notice instead of a partial sum.
  EXPECT_TRUE(has(r, "<a href=/account?id=1>Many offers</a></td><td>checking</td><td>2024-02-01</td><td></td><td>open"
                     "</td><td class=num><p class=msg>This list could not be read, so it is not shown: either it "
                     "has more than 512 rows, more than one page shows, or the database did not answer. Reload the "
                     "page to try again.</p></td><td class=num>$0.00</td></tr>"))
      << r.body;
  // Neither the full 513 × $1.00 nor any partial figure appears in the promised cell.
  EXPECT_FALSE(has(r, "$513.00"));
  // One unreadable account leaves the other rows whole.
  EXPECT_TRUE(has(r, "<a href=/account?id=2>One offer</a></td><td>checking</td><td>2024-01-01</td><td></td><td>open"
                     "</td><td class=num>$25.00 + 700 pts</td><td class=num>$0.00</td></tr>"));
  // The cash totals come from the accounts list, which holds it whole.
  EXPECT_TRUE(has(r, "<td class=num><strong>$538.00</strong></td><td class=num><strong>$0.00</strong>"));
}

TEST_F(History, NoAccountsAndAListThatCannotBeRead) {
  // The fixture starts with no accounts, so this checks the empty state.
  const Reply none = page("/history");
  EXPECT_TRUE(has(none, "<h2>Every account</h2><p class=none>No account has been opened yet.</p><p class=foot>"));
  // 513 accounts overflow the accounts list itself.
  run("INSERT INTO institutions (id, name) VALUES (1, 'Chase'); INSERT INTO entities (id, name) VALUES (1, 'Ada');"
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 513)"
      " INSERT INTO accounts (institution_id, entity_id, label, account_number, routing_number)"
      " SELECT 1, 1, 'a' || i, '', '' FROM k");
  const Reply unreadable = page("/history");
  // The page still answers 200, with the notice in place of the table.
  EXPECT_EQ(unreadable.status, 200);
  EXPECT_TRUE(has(unreadable, "<h2>Every account</h2><p class=msg>This list could not be read"));
  // An unreadable list must not be reported as an empty one.
  EXPECT_FALSE(has(unreadable, "No account has been opened yet."));
}

}  // namespace
}  // namespace vh::test
