// Runs the schema script on a fresh database file and checks what it builds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/query_records.hpp"
#include "support/sqlite_file.hpp"

namespace vh {
namespace {

// Reads the script from the source tree, in binary so its bytes arrive as written; if the file
// cannot be opened, the result is an empty string.
std::string schema_text() {
  std::ifstream in(std::string(VARNHOLT_SOURCE_DIR) + "/host/sql/schema.sql", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The schema script run once on a fresh file in a temporary folder.
struct TempDb {
  test::TempFolder folder;
  // Members are built in declaration order: the folder must exist before the file opens inside it,
  // and db is taken from the file once it is open.
  test::SqliteFile file{folder.path + "/t.sqlite"};
  sqlite3* db = file.db();
  // Both helpers forward to the file, so tests can run or query SQL without naming it.
  void run(const std::string& sql) const { file.run(sql); }
  std::string text(const std::string& sql) const { return file.text(sql); }
};

TEST(SchemaScript, BuildsSeventeenTablesWithSeedRowsInWalMode) {
  TempDb t;
  t.run(schema_text());
  // Ordering by rowid lists the tables in the order the script created them, so this also checks
  // that order.
  EXPECT_EQ(t.text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid)"),
            "entities,institutions,accounts,credentials,offers,documents,req_types,requirements,transactions,"
            "direct_deposits,elig_types,eligibility_rules,reminders,users,sessions,login_attempts,settings");
  EXPECT_EQ(t.text("SELECT count(*) FROM pragma_table_info('accounts')"), "20");
  EXPECT_EQ(t.text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='index' ORDER BY name)"),
            "accounts_by_label,offers_by_account,requirements_by_account,transactions_by_account");
  EXPECT_EQ(t.text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='view' ORDER BY name)"),
            "account_offers,accounts_safe_to_close,live_offers,offer_payouts,requirement_progress");
  // The journal mode is read back from the file, which keeps WAL once the script sets it.
  EXPECT_EQ(t.text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(t.text("SELECT group_concat(id, ',') FROM req_types"), "1,2,3,4,5,6,7,8");
  EXPECT_EQ(t.text("SELECT group_concat(id, ',') FROM elig_types"), "1,2,3,4,5,6,7,8,9");
  // The three flags are joined with no separator, so "000" means none of amount, count or days
  // applies to id 7.
  EXPECT_EQ(t.text("SELECT name || '/' || description || '/' || uses_amount || uses_count || uses_days || '/' || sort_order "
                   "FROM req_types WHERE id = 7"),
            "Enrol or opt in/A one-off action: register for the offer, enrol in statements, add a payee./000/70");
  EXPECT_EQ(t.text("SELECT description FROM elig_types WHERE id = 8"),
            "You held this exact product and took its bonus inside the window. Chase's 48-month rule is this one.");
  EXPECT_EQ(t.text("SELECT sum(is_deleted) FROM req_types"), "0");
}

TEST(SchemaScript, EncryptedColumnsHaveNoDefaultOthersDo) {
  TempDb t;
  t.run(schema_text());
  // Only non-key columns count here: the six listed must be the only ones with no default.
  EXPECT_EQ(t.text("SELECT group_concat(m.name || '.' || p.name, ',') FROM sqlite_master m, pragma_table_info(m.name) p "
                   "WHERE m.type='table' AND p.pk = 0 AND p.dflt_value IS NULL"),
            "accounts.account_number,accounts.routing_number,credentials.username,credentials.password,"
            "credentials.secrets,credentials.notes");
  // The quotes make notnull a column name rather than SQLite's NOTNULL keyword; a count of 0 means
  // every non-key column is declared NOT NULL.
  EXPECT_EQ(t.text("SELECT count(*) FROM sqlite_master m, pragma_table_info(m.name) p "
                   "WHERE m.type='table' AND p.pk = 0 AND p.\"notnull\" = 0"),
            "0");
  char* error = nullptr;
  // Must fail because account_number and routing_number are NOT NULL and have no default to fill
  // them.
  EXPECT_NE(sqlite3_exec(t.db, "INSERT INTO accounts (label) VALUES ('x')", nullptr, nullptr, &error), SQLITE_OK);
  sqlite3_free(error);
  // Every column of entities has a default, so a row with no values is accepted and kind falls
  // back to 'person'.
  t.run("INSERT INTO entities DEFAULT VALUES");
  EXPECT_EQ(t.text("SELECT kind FROM entities"), "person");
}

// The one place that says which offers still await their payment (live, no
// posting date, and a status other than exactly "denied") and which have
// posted (a posting date set, whatever the status).
TEST(SchemaScript, LiveOffersSayWhichAwaitPaymentAndWhichPosted) {
  TempDb t;
  t.run(schema_text());
  // Each row covers one case: 3 shows the "denied" check is case-sensitive, 5 shows that a posting
  // date wins over an open status, 6 is soft-deleted and must not appear, and 7 has an empty
  // status and still awaits payment.
  t.run("INSERT INTO offers (id, status, posted_on, is_deleted) VALUES (1, 'open', '', 0), (2, 'denied', '', 0),"
        " (3, 'Denied', '', 0), (4, 'posted', '2024-01-02', 0), (5, 'open', '2024-01-02', 0), (6, 'open', '', 1),"
        " (7, '', '', 0)");
  EXPECT_EQ(t.text("SELECT group_concat(id || ':' || awaits_payment, ',') FROM (SELECT * FROM live_offers ORDER BY id)"),
            "1:1,2:0,3:1,4:0,5:0,7:1");
  EXPECT_EQ(t.text("SELECT group_concat(id || ':' || posted, ',') FROM (SELECT * FROM live_offers ORDER BY id)"),
            "1:0,2:0,3:0,4:1,5:1,7:0");
  // The view must add exactly two columns to offers, awaits_payment and posted.
  EXPECT_EQ(t.text("SELECT count(*) FROM pragma_table_info('live_offers')"),
            t.text("SELECT count(*) + 2 FROM pragma_table_info('offers')"));
}

// A file whose views an earlier build made, with other rules, reads this
// build's rules once the script has run on it again.
TEST(SchemaScript, AFileOpenedAgainReadsTheLiveOffersOfThisBuild) {
  TempDb t;
  t.run(schema_text());
  // These lines stand in for views from an earlier build: awaits_payment ignores status, and
  // accounts_safe_to_close filters nothing.
  t.run("DROP VIEW live_offers; CREATE VIEW live_offers AS SELECT *, posted_on = '' AS awaits_payment FROM offers");
  t.run("DROP VIEW accounts_safe_to_close; CREATE VIEW accounts_safe_to_close AS SELECT * FROM accounts");
  t.run("DROP VIEW account_offers");  // a view the earlier build did not have
  t.run("INSERT INTO offers (id, account_id, status, posted_on, is_deleted) VALUES (1, 1, 'denied', '', 0),"
        " (2, 2, 'open', '', 1)");
  t.run("INSERT INTO accounts (id, safe_to_close_on, account_number, routing_number) VALUES"
        " (1, date('now', '-1 day'), '', ''), (2, date('now', '+1 day'), '', '')");
  // These checks confirm the earlier rules are in force before the rerun, so the later checks
  // prove the script replaced them.
  ASSERT_EQ(t.text("SELECT group_concat(id || ':' || awaits_payment, ',') FROM live_offers"), "1:1,2:1");
  ASSERT_EQ(t.text("SELECT group_concat(id, ',') FROM accounts_safe_to_close"), "1,2");
  t.run(schema_text());
  // After the rerun, offer 2 is gone because it is soft-deleted, and offer 1 no longer awaits
  // payment because its status is "denied".
  EXPECT_EQ(t.text("SELECT group_concat(id || ':' || awaits_payment, ',') FROM live_offers"), "1:0");
  // Account 2 drops out because its safe_to_close_on date is tomorrow.
  EXPECT_EQ(t.text("SELECT group_concat(id, ',') FROM accounts_safe_to_close"), "1");
  EXPECT_EQ(t.text("SELECT group_concat(id || ':' || posted, ',') FROM live_offers"), "1:0");
  EXPECT_EQ(t.text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'view' "
                   "ORDER BY name)"),
            "account_offers,accounts_safe_to_close,live_offers,offer_payouts,requirement_progress");
}

TEST(SchemaScript, RunningAgainChangesNothingAndReseedsOnlyAnEmptyTable) {
  TempDb t;
  t.run(schema_text());
  t.run("UPDATE req_types SET name = 'edited' WHERE id = 1; UPDATE elig_types SET is_deleted = 1;"
        "DELETE FROM req_types WHERE id = 8;");
  t.run(schema_text());
  EXPECT_EQ(t.text("SELECT name FROM req_types WHERE id = 1"), "edited");
  // The deleted id 8 is not restored because req_types still held rows, and the edited name on id
  // 1 survives.
  EXPECT_EQ(t.text("SELECT count(*) FROM req_types"), "7");
  // All nine rows stay soft-deleted, so the rerun neither adds seed rows nor clears is_deleted.
  EXPECT_EQ(t.text("SELECT count(*) || '/' || sum(is_deleted) FROM elig_types"), "9/9");
  t.run("DELETE FROM req_types");
  t.run(schema_text());
  // Only a table left empty gets all eight seed rows back.
  EXPECT_EQ(t.text("SELECT group_concat(id, ',') FROM req_types"), "1,2,3,4,5,6,7,8");
}

}  // namespace
}  // namespace vh
