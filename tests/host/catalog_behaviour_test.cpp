// Behaviour of the catalog statements that compute: account states, balances,
// totals, fee dates, closing clocks, eligibility counts, the reminder fills and
// sweeps, and the switched-on reminder list. Every date in a fixture is written
// relative to the database engine's today, so the tests hold on any day.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host/api/catalog_bounds.hpp"
#include "host/api/statements.hpp"
#include "support/fixed_clock.hpp"
#include "support/sql_catalog.hpp"

namespace {

using vh::testing::CatalogDb;
using vh::testing::Rows;

using Columns = std::initializer_list<std::pair<const char*, std::string>>;

// Values are SQL expressions, so a fixture can say "date('now', '+3 days')".
// A column of `more` replaces the same column of `base`.
std::int64_t insert(const CatalogDb& db, const std::string& table, Columns base, Columns more = {}) {
  std::vector<std::pair<std::string, std::string>> columns(base.begin(), base.end());
  for (const auto& [name, value] : more) {
    const auto same = std::find_if(columns.begin(), columns.end(), [&](const auto& c) { return c.first == name; });
    if (same != columns.end()) {
      same->second = value;
    } else {
      columns.emplace_back(name, value);
    }
  }
  if (table == "accounts") {  // the two encrypted columns have no default
    columns.emplace_back("account_number", "''");
    columns.emplace_back("routing_number", "''");
  }
  std::string names;
  std::string values;
  for (const auto& [name, value] : columns) {
    names += (names.empty() ? "" : ", ") + name;
    values += (values.empty() ? "" : ", ") + value;
  }
  db.exec("INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")");
  return sqlite3_last_insert_rowid(db.handle());
}

std::string q(const std::string& text) { return "'" + text + "'"; }
std::string days_from_today(int days) { return "date('now', '" + std::string(days < 0 ? "" : "+") + std::to_string(days) + " days')"; }
std::string today_plus(const CatalogDb& db, int days) { return db.scalar("SELECT " + days_from_today(days)); }

// One bank and one person that the accounts of a test belong to.
struct Household {
  CatalogDb db;
  std::int64_t bank = insert(db, "institutions", {{"name", q("First Bank")}});
  std::int64_t person = insert(db, "entities", {{"name", q("Ann")}});

  std::int64_t account(const std::string& label, Columns more = {}) const {
    return insert(db, "accounts",
                  {{"institution_id", std::to_string(bank)}, {"entity_id", std::to_string(person)}, {"label", q(label)}},
                  more);
  }
};

const vh::testing::Row* row_with_id(const Rows& rows, std::int64_t id) {
  for (const auto& row : rows) {
    if (row.at(0) == std::to_string(id)) return &row;
  }
  return nullptr;
}

// The index of a statement named by its constant.
int read_index(const vh::ReadStatement& statement) { return static_cast<int>(statement.index); }

// --- Account states -----------------------------------------------------------

TEST(AccountStates, EachStateAndItsPayoutDate) {
  const Household h;
  const CatalogDb& db = h.db;
  const auto offer = [&](std::int64_t account, Columns more) {
    insert(db, "offers", {{"account_id", std::to_string(account)}, {"name", q("bonus")}}, more);
  };
  const auto requirement = [&](std::int64_t account, const std::string& status, const std::string& completed) {
    insert(db, "requirements", {{"account_id", std::to_string(account)}, {"status", q(status)}, {"completed_on", completed}});
  };

  const std::int64_t closed = h.account("closed", {{"status", q("closed")}});
  offer(closed, {});
  const std::int64_t typed_closed = h.account("typed Closed", {{"status", q("Closed")}});
  const std::int64_t no_offer = h.account("no offer");
  const std::int64_t removed_offer = h.account("removed offer");
  offer(removed_offer, {{"is_deleted", "1"}});
  const std::int64_t safe = h.account("safe", {{"safe_to_close_on", days_from_today(0)}});
  offer(safe, {{"posted_on", days_from_today(-3)}});
  const std::int64_t paid = h.account("paid", {{"safe_to_close_on", days_from_today(1)}});
  offer(paid, {{"posted_on", days_from_today(-3)}});
  // Inside a clawback window an account is only paid; on its last day it is safe.
  const std::int64_t clawback_ahead =
      h.account("clawback ahead", {{"safe_to_close_on", days_from_today(-9)}, {"clawback_until", days_from_today(1)}});
  offer(clawback_ahead, {{"posted_on", days_from_today(-3)}});
  const std::int64_t clawback_over =
      h.account("clawback over", {{"safe_to_close_on", days_from_today(-9)}, {"clawback_until", days_from_today(0)}});
  offer(clawback_over, {{"posted_on", days_from_today(-3)}});
  const std::int64_t half_posted = h.account("half posted");
  offer(half_posted, {{"posted_on", days_from_today(-3)}});
  offer(half_posted, {{"expected_by", days_from_today(9)}});
  const std::int64_t open = h.account("open");
  offer(open, {{"expected_by", days_from_today(20)}});
  const std::int64_t in_progress = h.account("in progress");
  offer(in_progress, {});
  requirement(in_progress, "done", days_from_today(-1));
  requirement(in_progress, "open", "''");
  const std::int64_t reqs_met = h.account("reqs met");
  offer(reqs_met, {{"payout_basis", q("days")}, {"payout_n", "30"}});
  requirement(reqs_met, "done", days_from_today(0));
  const std::int64_t window = h.account("window");
  offer(window, {{"payout_basis", q("days")}, {"payout_n", "0"}});
  requirement(window, "done", days_from_today(-1));
  const std::int64_t month_end = h.account("month end");
  offer(month_end, {{"payout_basis", q("month_end")}, {"payout_n", "2"}});
  requirement(month_end, "done", q("2024-03-15"));
  const std::int64_t days_basis = h.account("days basis");
  offer(days_basis, {{"payout_basis", q("days")}, {"payout_n", "30"}});
  requirement(days_basis, "done", q("2024-03-15"));
  requirement(days_basis, "done", q("2024-02-01"));
  const std::int64_t no_dates = h.account("done without dates");
  offer(no_dates, {{"expected_by", days_from_today(40)}});
  requirement(no_dates, "done", "''");
  const std::int64_t no_basis = h.account("done, no basis, expected later");
  offer(no_basis, {{"expected_by", days_from_today(5)}});
  requirement(no_basis, "done", days_from_today(-2));
  // A removed requirement, open or done later, neither holds the payout date
  // back nor moves it, and is not counted.
  const std::int64_t removed_requirements = h.account("removed requirements");
  offer(removed_requirements, {{"payout_basis", q("days")}, {"payout_n", "30"}});
  requirement(removed_requirements, "done", q("2024-03-15"));
  insert(db, "requirements", {{"account_id", std::to_string(removed_requirements)}, {"status", q("open")}, {"is_deleted", "1"}});
  insert(db, "requirements", {{"account_id", std::to_string(removed_requirements)}, {"status", q("done")},
                              {"completed_on", q("2024-06-01")}, {"is_deleted", "1"}});
  const std::int64_t removed = h.account("removed", {{"is_deleted", "1"}});

  const Rows rows = db.read(66);
  EXPECT_EQ(row_with_id(rows, removed), nullptr);
  // id -> state, payout_due, days, total, still_open, all_posted
  struct Expect {
    std::int64_t id;
    const char* state;
    std::string payout_due;
    std::string days;
    const char* total;
    const char* still_open;
    const char* all_posted;
  };
  const Expect cases[] = {
      {closed, "closed", "", "", "0", "0", "0"},
      {typed_closed, "no offer", "", "", "0", "0", "0"},
      {no_offer, "no offer", "", "", "0", "0", "0"},
      {removed_offer, "no offer", "", "", "0", "0", "0"},
      {safe, "safe to close", "", "", "0", "0", "1"},
      {paid, "paid", "", "", "0", "0", "1"},
      {clawback_ahead, "paid", "", "", "0", "0", "1"},
      {clawback_over, "safe to close", "", "", "0", "0", "1"},
      {half_posted, "open", today_plus(db, 9), "9", "0", "0", "0"},
      {open, "open", today_plus(db, 20), "20", "0", "0", "0"},
      {in_progress, "in progress", "", "", "2", "1", "0"},
      {reqs_met, "reqs met", today_plus(db, 30), "30", "1", "0", "0"},
      {window, "payment window", today_plus(db, -1), "-1", "1", "0", "0"},
      {month_end, "payment window", "2024-05-01", db.scalar("SELECT CAST(julianday('2024-05-01') - julianday(date('now')) AS INTEGER)"), "1", "0", "0"},
      {days_basis, "payment window", "2024-04-14", db.scalar("SELECT CAST(julianday('2024-04-14') - julianday(date('now')) AS INTEGER)"), "2", "0", "0"},
      {no_dates, "payment window", today_plus(db, 40), "40", "1", "0", "0"},
      {no_basis, "reqs met", today_plus(db, 5), "5", "1", "0", "0"},
      {removed_requirements, "payment window", "2024-04-14", db.scalar("SELECT CAST(julianday('2024-04-14') - julianday(date('now')) AS INTEGER)"), "1", "0", "0"},
  };
  for (const Expect& c : cases) {
    const auto* row = row_with_id(rows, c.id);
    ASSERT_NE(row, nullptr) << c.id;
    SCOPED_TRACE((*row)[1]);
    EXPECT_EQ((*row)[11], c.state);
    EXPECT_EQ((*row)[10], c.payout_due);
    EXPECT_EQ((*row)[12], c.days);
    EXPECT_EQ((*row)[6], c.total);
    EXPECT_EQ((*row)[7], c.still_open);
    EXPECT_EQ((*row)[9], c.all_posted);
  }
  // Ordered by label, bank and person names joined.
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1][1], rows[i][1]);
  EXPECT_EQ(rows[0][2], "First Bank");
  EXPECT_EQ(rows[0][3], "Ann");
}

// An offer with neither rule nor expected date has no payout date, and the
// account's state stands on the last completion itself: a payment window once
// it has come, requirements met while it is still ahead (typed ahead).
TEST(AccountStates, PaymentWindowWithoutBasisOrDateHasNoPayoutDate) {
  const struct {
    int done_in;  // days from today
    const char* state;
  } cases[] = {{-4, "payment window"}, {0, "payment window"}, {4, "reqs met"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.done_in);
    const Household h;
    const std::int64_t id = h.account("a");
    insert(h.db, "offers", {{"account_id", std::to_string(id)}});
    insert(h.db, "requirements",
           {{"account_id", std::to_string(id)}, {"status", q("done")}, {"completed_on", days_from_today(c.done_in)}});
    const Rows rows = h.db.read(66);
    const auto* row = row_with_id(rows, id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ((*row)[8], today_plus(h.db, c.done_in));
    EXPECT_EQ((*row)[10], "");
    EXPECT_EQ((*row)[12], "");
    EXPECT_EQ((*row)[11], c.state);
    EXPECT_EQ((*row)[15], "0");
  }
}

// While an offer of the account awaits payment (no posting date, a status
// other than exactly "denied"), the payout terms come from the offers that
// await it alone: a denied or posted offer's later date or other basis does
// not move the date of a bonus still to come, nor keep it from being late.
// With none waiting, the posted offers give them, so a denied offer's date
// never stands for a bonus that was paid; with none posted, every live offer.
TEST(AccountStates, PayoutTermsComeFromTheOffersAwaitingPayment) {
  struct Offer {
    const char* status;
    bool posted;
    int expected_in;  // days from today
    const char* basis;
    int payout_n;
    bool removed = false;
  };
  struct Case {
    const char* label;
    std::vector<Offer> offers;
    int done_days_ago;  // its one requirement, done then; 0 for no requirement
    int due_in;         // the payout date, days from today
    const char* state;
    const char* late;
  };
  const std::vector<Case> cases = {
      {"denied later, awaiting passed", {{"denied", false, 200, "", 0}, {"open", false, -30, "", 0}}, 0, -30, "open", "1"},
      {"posted later, awaiting passed", {{"posted", true, 200, "", 0}, {"open", false, -30, "", 0}}, 0, -30, "open", "1"},
      {"two awaiting, the later date", {{"open", false, -30, "", 0}, {"open", false, -10, "", 0}}, 0, -10, "open", "1"},
      {"denied only", {{"denied", false, 200, "", 0}}, 0, 200, "open", "0"},
      {"posted and denied, none awaiting", {{"posted", true, -30, "", 0}, {"denied", false, 200, "", 0}}, 0, -30, "paid", "0"},
      {"posted by days, denied by 90 days", {{"posted", true, 200, "days", 30}, {"denied", false, 200, "days", 90}}, 41, -11, "paid", "0"},
      {"removed awaiting, denied", {{"open", false, -30, "", 0, true}, {"denied", false, 200, "", 0}}, 0, 200, "open", "0"},
      // A basis the awaiting offer does not have, on a denied or posted offer.
      {"denied by days, awaiting on date", {{"denied", false, 200, "days", 90}, {"open", false, -5, "", 0}}, 10, -5, "payment window", "1"},
      {"denied by month end, awaiting by days", {{"denied", false, 200, "month_end", 6}, {"open", false, 200, "days", 30}}, 40, -10, "payment window", "1"},
      {"posted by 90 days, awaiting by 10", {{"posted", true, 200, "days", 90}, {"open", false, 200, "days", 10}}, 20, -10, "payment window", "1"},
      {"awaiting by days ahead, denied on a passed date", {{"open", false, 0, "days", 30}, {"denied", false, -50, "", 0}}, 10, 20, "reqs met", "0"},
  };
  const Household h;
  const CatalogDb& db = h.db;
  std::vector<std::int64_t> ids;
  for (const Case& c : cases) {
    const std::int64_t id = h.account(c.label);
    ids.push_back(id);
    for (const Offer& o : c.offers)
      insert(db, "offers",
             {{"account_id", std::to_string(id)}, {"status", q(o.status)},
              {"posted_on", o.posted ? days_from_today(-1) : "''"}, {"expected_by", days_from_today(o.expected_in)},
              {"payout_basis", q(o.basis)}, {"payout_n", std::to_string(o.payout_n)},
              {"is_deleted", o.removed ? "1" : "0"}});
    if (c.done_days_ago != 0)
      insert(db, "requirements",
             {{"account_id", std::to_string(id)}, {"status", q("done")}, {"completed_on", days_from_today(-c.done_days_ago)}});
  }
  const Rows rows = db.read(66);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    const auto* row = row_with_id(rows, ids[i]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ((*row)[10], today_plus(db, c.due_in));
    EXPECT_EQ((*row)[12], std::to_string(c.due_in));
    EXPECT_EQ((*row)[11], c.state);
    EXPECT_EQ((*row)[15], c.late);
  }
}

// Two offers awaiting payment on one account, each with its own payout rule,
// number and expected date. Each offer's own date is worked out alone: its
// expected date while a requirement is open, or while every one is done but
// none has a completion date; once all are done with a date, the last
// completion plus its days, the first day of the month its number of months
// on, or its expected date when it has no rule (none, when it has neither).
// The account's payout date is the latest of the two, and its state, day
// count and late mark follow that date: never one offer's rule with the
// other's number, and never a date for an offer that has neither rule nor
// expected date.
TEST(AccountStates, ThePayoutDateIsTheLatestOfEachOffersOwnDate) {
  struct Offer {
    const char* basis;
    int payout_n;
    int expected_in;  // days from today; kNoDate for none
  };
  constexpr int kNoDate = 999;
  constexpr int kDoneDaysAgo = 20;  // the requirement that is done
  struct Pairing {
    const char* label;
    Offer first, second;
  };
  const Pairing pairings[] = {
      {"10 days and the month after", {"days", 10, 5}, {"month_end", 1, 15}},
      {"90 days and the month after", {"days", 90, -3}, {"month_end", 1, 8}},
      {"10 days and 40 days", {"days", 10, -6}, {"days", 40, -2}},
      {"one month and three", {"month_end", 1, 30}, {"month_end", 3, 12}},
      {"expected dates only", {"", 0, -5}, {"", 0, -12}},
      {"10 days and an expected date", {"days", 10, kNoDate}, {"", 0, 30}},
      {"90 days and a passed expected date", {"days", 90, kNoDate}, {"", 0, -4}},
      // An offer with neither rule nor expected date has no date of its own.
      {"neither, and a date before the completion", {"", 0, kNoDate}, {"", 0, -30}},
      {"neither, and 10 days", {"", 0, kNoDate}, {"days", 10, kNoDate}},
      {"neither, twice", {"", 0, kNoDate}, {"", 0, kNoDate}},
  };
  // How far the account's requirements are: one still open; all done, the
  // last on a date; all done, none with a completion date.
  enum class Progress { kOneOpen, kAllDone, kDoneWithoutDate };
  const struct {
    Progress progress;
    const char* words;
  } progresses[] = {{Progress::kOneOpen, ", one still open"},
                    {Progress::kAllDone, ", all done"},
                    {Progress::kDoneWithoutDate, ", all done without a date"}};
  const Household h;
  const CatalogDb& db = h.db;
  const std::string done_on = today_plus(db, -kDoneDaysAgo);
  const std::string today = today_plus(db, 0);
  // The offer's own date once every requirement is done.
  const auto own_date_all_done = [&](const Offer& o) {
    const std::string n = std::to_string(o.payout_n);
    if (std::string(o.basis) == "days") return db.scalar("SELECT date('" + done_on + "', '+" + n + " days')");
    if (std::string(o.basis) == "month_end")
      return db.scalar("SELECT date('" + done_on + "', 'start of month', '+" + n + " months')");
    return o.expected_in == kNoDate ? std::string() : today_plus(db, o.expected_in);
  };
  const auto expected_date = [&](const Offer& o) {
    return o.expected_in == kNoDate ? std::string() : today_plus(db, o.expected_in);
  };
  struct Case {
    std::string label;
    std::int64_t id;
    std::string payout_due;
    const char* state;
    bool late;
  };
  std::vector<Case> cases;
  for (const Pairing& pairing : pairings) {
    for (const auto& [progress, words] : progresses) {
      const std::string label = std::string(pairing.label) + words;
      const std::int64_t id = h.account(label);
      for (const Offer& o : {pairing.first, pairing.second})
        insert(db, "offers", {{"account_id", std::to_string(id)}, {"payout_basis", q(o.basis)},
                              {"payout_n", std::to_string(o.payout_n)},
                              {"expected_by", o.expected_in == kNoDate ? "''" : days_from_today(o.expected_in)}});
      const bool dated = progress != Progress::kDoneWithoutDate;
      insert(db, "requirements", {{"account_id", std::to_string(id)}, {"status", q("done")},
                                  {"completed_on", dated ? q(done_on) : "''"}});
      if (progress == Progress::kOneOpen) insert(db, "requirements", {{"account_id", std::to_string(id)}, {"status", q("open")}});
      const auto own = [&](const Offer& o) {
        return progress == Progress::kAllDone ? own_date_all_done(o) : expected_date(o);
      };
      const std::string latest = std::max(own(pairing.first), own(pairing.second));
      const char* state = progress == Progress::kOneOpen                             ? "in progress"
                          : progress == Progress::kAllDone && latest > today ? "reqs met"
                                                                                     : "payment window";
      const bool done = progress != Progress::kOneOpen;
      cases.push_back({label, id, latest, state, done && !latest.empty() && latest < today});
    }
  }
  const Rows rows = db.read(66);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto* row = row_with_id(rows, c.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ((*row)[10], c.payout_due);
    EXPECT_EQ((*row)[12], c.payout_due.empty() ? std::string()
                                              : db.scalar("SELECT CAST(julianday('" + c.payout_due +
                                                          "') - julianday(date('now')) AS INTEGER)"));
    EXPECT_EQ((*row)[11], c.state);
    EXPECT_EQ((*row)[15], c.late ? "1" : "0");
  }
}

// --- Balances, fees and dashboard totals ----------------------------------------

TEST(Balances, TrackedAccountsSumTheirLiveEntriesByKind) {
  const Household h;
  const CatalogDb& db = h.db;
  const std::int64_t tracked = h.account("savings", {{"opening_balance_cents", "100000"}, {"fee_min_balance_cents", "1500"}, {"monthly_fee_cents", "500"}});
  const auto entry = [&](std::int64_t account, const char* kind, int cents, int deleted = 0) {
    insert(db, "transactions", {{"account_id", std::to_string(account)}, {"kind", q(kind)}, {"amount_cents", std::to_string(cents)}, {"is_deleted", std::to_string(deleted)}});
  };
  entry(tracked, "deposit", 5000);
  entry(tracked, "fee", 1200);
  entry(tracked, "withdrawal", 900, 1);
  entry(tracked, "transfer", 300);
  const std::int64_t empty = h.account("checking", {{"opening_balance_cents", "700"}});
  const std::int64_t card = h.account("card", {{"kind", q("Credit card")}, {"opening_balance_cents", "99"}});
  entry(card, "fee", 9500);
  h.account("everyday", {{"everyday", "1"}, {"opening_balance_cents", "11"}});
  h.account("closed", {{"status", q("closed")}, {"opening_balance_cents", "13"}});
  const std::int64_t removed = h.account("removed", {{"is_deleted", "1"}});
  entry(removed, "fee", 4000);
  insert(db, "offers", {{"account_id", std::to_string(tracked)}, {"posted_cents", "50000"}, {"posted_on", days_from_today(-1)}, {"reward_cents", "50000"}});
  insert(db, "offers", {{"reward_cents", "20000"}});
  insert(db, "offers", {{"reward_cents", "30000"}, {"status", q("denied")}});
  insert(db, "offers", {{"reward_cents", "40000"}, {"is_deleted", "1"}});

  const Rows balances = db.read(53);
  ASSERT_EQ(balances.size(), 2u);
  EXPECT_EQ(balances[0], (vh::testing::Row{std::to_string(empty), "checking", "First Bank", "Ann", "0", "0", "700"}));
  EXPECT_EQ(balances[1], (vh::testing::Row{std::to_string(tracked), "savings", "First Bank", "Ann", "1500", "500", "103800"}));

  // posted, fees of live accounts (the card's count, the removed one's not),
  // in flight, invested over the tracked accounts, their number.
  EXPECT_EQ(db.read(68), (Rows{{"50000", "10700", "20000", "104500", "2"}}));
}

// Each ledger kind moves the balance its own way, and the dashboard totals
// agree with the balances list: fees only from kind 'fee' of a live account,
// the invested sum only from tracked accounts, an entry whose account row
// does not exist nowhere.
TEST(Balances, EachLedgerKindHasItsSignInBalancesAndTotals) {
  struct Case {
    const char* kind;
    int balance;  // opening 10000 plus the signed entry of 250
    int fees;
  };
  const Case cases[] = {
      {"deposit", 10250, 0},  {"dd_received", 10250, 0}, {"interest", 10250, 0}, {"withdrawal", 9750, 0},
      {"debit", 9750, 0},     {"fee", 9750, 250},        {"Fee", 10000, 0},      {"", 10000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Household h;
    const CatalogDb& db = h.db;
    const auto entry = [&](std::int64_t account) {
      insert(db, "transactions", {{"account_id", std::to_string(account)}, {"kind", q(c.kind)}, {"amount_cents", "250"}});
    };
    const std::int64_t tracked = h.account("savings", {{"opening_balance_cents", "10000"}});
    entry(tracked);
    entry(h.account("closed", {{"status", q("closed")}}));  // its fee counts, its balance not
    entry(tracked + 100);                                    // no such account

    EXPECT_EQ(db.read(53), (Rows{{std::to_string(tracked), "savings", "First Bank", "Ann", "0", "0", std::to_string(c.balance)}}));
    EXPECT_EQ(db.read(68), (Rows{{"0", std::to_string(2 * c.fees), "0", std::to_string(c.balance), "1"}}));
  }
}

TEST(Balances, EmptyDatabaseTotalsAreZero) {
  const CatalogDb db;
  EXPECT_EQ(db.read(68), (Rows{{"0", "0", "0", "0", "0"}}));
  EXPECT_TRUE(db.read(53).empty());
}

TEST(QuietAccounts, ThresholdIsStrictAndAccountsWithoutEntriesComeFirst) {
  const Household h;
  const CatalogDb& db = h.db;
  const std::int64_t never = h.account("never");
  const std::int64_t exactly = h.account("exactly");
  insert(db, "transactions", {{"account_id", std::to_string(exactly)}, {"happened_on", days_from_today(-45)}});
  const std::int64_t older = h.account("older");
  insert(db, "transactions", {{"account_id", std::to_string(older)}, {"happened_on", days_from_today(-46)}});
  const std::int64_t recent_deleted = h.account("only a removed recent entry");
  insert(db, "transactions", {{"account_id", std::to_string(recent_deleted)}, {"happened_on", days_from_today(-60)}});
  insert(db, "transactions", {{"account_id", std::to_string(recent_deleted)}, {"happened_on", days_from_today(-1)}, {"is_deleted", "1"}});
  h.account("card", {{"kind", q("credit")}});

  const Rows rows = db.read(55, {std::int64_t{45}});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], std::to_string(never));
  EXPECT_EQ(rows[0][4], "");
  EXPECT_EQ(rows[1][0], std::to_string(recent_deleted));
  EXPECT_EQ(rows[1][4], today_plus(db, -60));
  EXPECT_EQ(rows[2][0], std::to_string(older));
}

TEST(SafeToClose, NeedsTheDatePassedAndNoClawbackAhead) {
  const Household h;
  const std::int64_t today = h.account("today", {{"safe_to_close_on", days_from_today(0)}});
  const std::int64_t clawback_over = h.account("clawback over", {{"safe_to_close_on", days_from_today(-9)}, {"clawback_until", days_from_today(0)}});
  h.account("clawback ahead", {{"safe_to_close_on", days_from_today(-9)}, {"clawback_until", days_from_today(1)}});
  h.account("tomorrow", {{"safe_to_close_on", days_from_today(1)}});
  h.account("closed", {{"safe_to_close_on", days_from_today(-9)}, {"status", q("closed")}});
  const Rows rows = h.db.read(54);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], std::to_string(clawback_over));
  EXPECT_EQ(rows[1][0], std::to_string(today));
}

// Only a live account whose status is exactly "open" is safe to close: a
// removed one is never listed, and a status typed in other capitals is a
// word of its own (the edit form takes any text). Each account here has its
// safe date come, no clawback and its one bonus posted, so the rest holds.
TEST(SafeToClose, OnlyALiveAccountWhoseStatusIsExactlyOpen) {
  struct Case {
    const char* label;
    const char* status;
    bool removed;
    const char* state;  // nullptr: not among the account states
  };
  const Case cases[] = {
      {"open", "open", false, "safe to close"},
      {"typed Open", "Open", false, "paid"},
      {"typed OPEN", "OPEN", false, "paid"},
      {"open with a space", "open ", false, "paid"},
      {"removed", "open", true, nullptr},
  };
  const Household h;
  std::vector<std::int64_t> ids;
  for (const Case& c : cases) {
    ids.push_back(h.account(c.label, {{"safe_to_close_on", days_from_today(-9)}, {"status", q(c.status)},
                                      {"is_deleted", c.removed ? "1" : "0"}}));
    insert(h.db, "offers", {{"account_id", std::to_string(ids.back())}, {"status", q("posted")},
                            {"posted_on", days_from_today(-3)}});
  }
  const Rows listed = h.db.read(54);
  const Rows states = h.db.read(66);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    EXPECT_EQ(row_with_id(listed, ids[i]) != nullptr, c.state != nullptr && std::string(c.state) == "safe to close");
    const auto* state = row_with_id(states, ids[i]);
    ASSERT_EQ(state != nullptr, c.state != nullptr);
    if (state != nullptr) {
      EXPECT_EQ((*state)[11], c.state);
    }
  }
  EXPECT_EQ(listed.size(), 1u);
}

// An account whose offer still awaits its payment (no posting date, a status
// other than exactly "denied") is not safe to close, whatever its date says:
// closing it would lose the bonus. A posted, denied or removed offer keeps
// nothing back.
TEST(SafeToClose, WaitsWhileAnOfferAwaitsPayment) {
  struct Offer {
    const char* status;
    bool posted;
    bool removed = false;
  };
  const Offer kPosted{"posted", true}, kDenied{"denied", false}, kAwaiting{"open", false},
      kTypedDenied{"Denied", false}, kRemovedAwaiting{"open", false, true};
  struct Case {
    const char* label;
    std::vector<Offer> offers;
    bool listed;
  };
  const std::vector<Case> cases = {
      {"none", {}, true},
      {"posted", {kPosted}, true},
      {"denied", {kDenied}, true},
      {"posted and denied", {kPosted, kDenied}, true},
      {"removed awaiting", {kRemovedAwaiting}, true},
      {"awaiting", {kAwaiting}, false},
      {"posted and awaiting", {kPosted, kAwaiting}, false},
      {"denied and awaiting", {kDenied, kAwaiting}, false},
      {"typed Denied", {kTypedDenied}, false},
  };
  const Household h;
  std::vector<std::int64_t> ids;
  for (const Case& c : cases) {
    ids.push_back(h.account(c.label, {{"safe_to_close_on", days_from_today(-9)}}));
    for (const Offer& o : c.offers)
      insert(h.db, "offers",
             {{"account_id", std::to_string(ids.back())}, {"status", q(o.status)},
              {"posted_on", o.posted ? days_from_today(-3) : "''"}, {"is_deleted", o.removed ? "1" : "0"}});
  }
  // An offer no account holds yet keeps no account back.
  insert(h.db, "offers", {{"account_id", "0"}});
  const Rows rows = h.db.read(54);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(row_with_id(rows, ids[i]) != nullptr, cases[i].listed);
  }
}

// "Safe to close" lists exactly the accounts whose state says "safe to
// close": open, the safe date come, no clawback ahead and nothing awaiting
// payment, an account with no offer at all included. Once nothing awaits and
// a bonus has posted the account is "paid" until then, with the posted
// offers' payout date, never a denied one's.
TEST(SafeToClose, TheListHoldsExactlyTheAccountsWhoseStateSaysSo) {
  struct Offer {
    const char* status;
    bool posted;
    int expected_in;  // days from today
    bool removed = false;
  };
  const Offer kPosted{"posted", true, -30}, kDenied{"denied", false, 200}, kAwaiting{"open", false, 10},
      kRemovedAwaiting{"open", false, 5, true};
  constexpr int kNoDate = 999;
  struct Case {
    const char* label;
    std::vector<Offer> offers;
    int safe_in;  // the safe-to-close date, days from today
    const char* state;
    int due_in;   // the payout date, days from today, or kNoDate
    const char* account_status = "open";
    int clawback_in = kNoDate;  // the clawback window's end, days from today
  };
  const std::vector<Case> cases = {
      {"denied only, safe", {kDenied}, -9, "safe to close", 200},
      {"denied only, not yet", {kDenied}, 9, "open", 200},
      {"posted, safe", {kPosted}, -9, "safe to close", -30},
      {"posted, not yet", {kPosted}, 9, "paid", -30},
      {"posted and denied, safe", {kPosted, kDenied}, -9, "safe to close", -30},
      {"posted and denied, not yet", {kPosted, kDenied}, 9, "paid", -30},
      {"awaiting, safe date come", {kAwaiting}, -9, "open", 10},
      {"awaiting, not yet", {kAwaiting}, 9, "open", 10},
      {"posted and awaiting, safe date come", {kPosted, kAwaiting}, -9, "open", 10},
      {"posted and awaiting, not yet", {kPosted, kAwaiting}, 9, "open", 10},
      {"removed awaiting, safe", {kRemovedAwaiting}, -9, "safe to close", kNoDate},
      {"removed awaiting, not yet", {kRemovedAwaiting}, 9, "no offer", kNoDate},
      {"no offer, safe", {}, -9, "safe to close", kNoDate},
      {"no offer, not yet", {}, 9, "no offer", kNoDate},
      // Only an account whose status is exactly "open", and past its clawback.
      {"typed Closed, posted", {kPosted}, -9, "paid", -30, "Closed"},
      {"posted, clawback ahead", {kPosted}, -9, "paid", -30, "open", 1},
  };
  const Household h;
  const CatalogDb& db = h.db;
  std::vector<std::int64_t> ids;
  for (const Case& c : cases) {
    ids.push_back(h.account(c.label, {{"safe_to_close_on", days_from_today(c.safe_in)},
                                      {"status", q(c.account_status)},
                                      {"clawback_until", c.clawback_in == kNoDate ? "''" : days_from_today(c.clawback_in)}}));
    for (const Offer& o : c.offers)
      insert(db, "offers",
             {{"account_id", std::to_string(ids.back())}, {"status", q(o.status)},
              {"posted_on", o.posted ? days_from_today(-1) : "''"}, {"expected_by", days_from_today(o.expected_in)},
              {"is_deleted", o.removed ? "1" : "0"}});
  }
  const Rows listed = db.read(54);
  const Rows states = db.read(66);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    const auto* state = row_with_id(states, ids[i]);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ((*state)[11], c.state);
    EXPECT_EQ((*state)[10], c.due_in == kNoDate ? "" : today_plus(db, c.due_in));
    EXPECT_EQ((*state)[12], c.due_in == kNoDate ? "" : std::to_string(c.due_in));
    EXPECT_EQ((*state)[15], "0");  // nothing both passed and awaited
    EXPECT_EQ(row_with_id(listed, ids[i]) != nullptr, std::string(c.state) == "safe to close");
  }
  EXPECT_EQ(listed.size(), 5u);
}

// --- Dashboard lists ------------------------------------------------------------

TEST(DashboardLists, DueTurnOffAndNotPostedRowsFollowTheirRules) {
  const Household h;
  const CatalogDb& db = h.db;
  const std::int64_t acct = h.account("main");
  const std::int64_t removed = h.account("removed", {{"is_deleted", "1"}});
  const auto requirement = [&](std::int64_t account, int due_in, Columns more = {}) {
    return insert(db, "requirements",
                  {{"account_id", std::to_string(account)}, {"type_id", "2"}, {"label", q("r")}, {"lead_days", "14"},
                   {"due_on", days_from_today(due_in)}},
                  more);
  };
  const std::int64_t at_lead = requirement(acct, 14);
  requirement(acct, 15);
  const std::int64_t overdue = requirement(acct, -3);
  const std::int64_t on_removed = requirement(removed, 2);
  requirement(acct, 1, {{"status", q("done")}});
  requirement(acct, 1, {{"is_deleted", "1"}});
  const Rows due = db.read(46);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0][0], std::to_string(overdue));
  EXPECT_EQ(due[0][11], "-3");
  EXPECT_EQ(due[0][5], "Direct deposits");
  EXPECT_EQ(due[1][0], std::to_string(at_lead));
  EXPECT_EQ(due[1][11], "14");
  EXPECT_EQ(row_with_id(due, on_removed), nullptr);

  insert(db, "direct_deposits", {{"account_id", std::to_string(acct)}, {"turn_off_by", days_from_today(365)}});
  insert(db, "direct_deposits", {{"account_id", std::to_string(acct)}, {"turn_off_by", days_from_today(3)}, {"status", q("off")}});
  insert(db, "direct_deposits", {{"account_id", std::to_string(acct)}});
  insert(db, "direct_deposits", {{"account_id", std::to_string(removed)}, {"turn_off_by", days_from_today(3)}});
  const Rows turn_off = db.read(49);
  ASSERT_EQ(turn_off.size(), 1u);
  EXPECT_EQ(turn_off[0][8], "365");

  const std::int64_t attached = insert(db, "offers", {{"account_id", std::to_string(acct)}, {"name", q("attached")}});
  insert(db, "offers", {{"name", q("unattached")}, {"open_by", days_from_today(-1)}});
  insert(db, "offers", {{"account_id", std::to_string(acct)}, {"posted_on", days_from_today(-1)}});
  const Rows not_posted = db.read(41);
  ASSERT_EQ(not_posted.size(), 1u);
  EXPECT_EQ(not_posted[0][0], std::to_string(attached));
  EXPECT_EQ(not_posted[0][10], "");

  const Rows offers = db.read(65);
  ASSERT_EQ(offers.size(), 3u);
  EXPECT_EQ(offers[0][1], "unattached");  // offers without an account first
  EXPECT_EQ(offers[0][19], "-1");
  EXPECT_EQ(offers[0][11], "");
  EXPECT_EQ(offers[1][11], "main");

  // A removed account's bonus is no longer waited for.
  insert(db, "offers", {{"account_id", std::to_string(removed)}, {"name", q("on a removed account")}});
  EXPECT_EQ(db.read(41).size(), 1u);
}

// --- Annual fees and card facts -------------------------------------------------

TEST(AnnualFees, NextFeeDateIsTheComingAnniversary) {
  const Household h;
  const CatalogDb& db = h.db;
  // Whole multiples of four years keep a 29 February anniversary intact.
  const auto card = [&](const std::string& label, int anniversary_in, Columns more = {}) {
    return insert(db, "accounts",
                  {{"institution_id", std::to_string(h.bank)}, {"entity_id", std::to_string(h.person)},
                   {"label", q(label)}, {"kind", q("Credit card")}, {"annual_fee_cents", "9500"},
                   {"opened_on", "date(" + days_from_today(anniversary_in) + ", '-4 years')"}},
                  more);
  };
  const std::int64_t today = card("today", 0);
  const std::int64_t soon = card("soon", 10);
  const std::int64_t at_60 = card("sixty", 60);
  card("sixty-one", 61);
  const std::int64_t past = card("past", -10);
  const std::int64_t closed = card("closed", 5, {{"status", q("closed")}});
  const std::int64_t business = h.account("business", {{"kind", q("Business CREDIT")}, {"opened_on", days_from_today(-30)}});
  const std::int64_t opened_today = h.account("new card", {{"kind", q("credit")}, {"annual_fee_cents", "100"}, {"opened_on", days_from_today(0)}});

  const Rows landing = db.read(72, {std::int64_t{60}});
  ASSERT_EQ(landing.size(), 4u);
  // The two fees landing today tie on the date and come in either order.
  EXPECT_EQ(std::min(landing[0][0], landing[1][0]), std::min(std::to_string(today), std::to_string(opened_today)));
  EXPECT_EQ(std::max(landing[0][0], landing[1][0]), std::max(std::to_string(today), std::to_string(opened_today)));
  EXPECT_EQ(landing[0][5], today_plus(db, 0));
  EXPECT_EQ(landing[1][6], "0");
  EXPECT_EQ(landing[2][0], std::to_string(soon));
  EXPECT_EQ(landing[2][5], today_plus(db, 10));
  EXPECT_EQ(landing[2][6], "10");
  EXPECT_EQ(landing[3][0], std::to_string(at_60));

  const std::string next_year = db.scalar("SELECT date(opened_on, '+5 years') FROM accounts WHERE id = " + std::to_string(past));
  const Rows facts = db.read(73, {past});
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0][9], next_year);
  EXPECT_EQ(facts[0][11], "1");
  const Rows closed_facts = db.read(73, {closed});
  EXPECT_EQ(closed_facts.at(0)[9], "");
  EXPECT_EQ(closed_facts.at(0)[10], "0");

  const Rows cards = db.read(71);
  ASSERT_EQ(cards.size(), 8u);
  EXPECT_EQ(cards[0][0], std::to_string(closed));  // 'closed' sorts before 'open'
  const auto* biz = row_with_id(cards, business);
  ASSERT_NE(biz, nullptr);
  EXPECT_EQ((*biz)[9], "");
  EXPECT_EQ((*biz)[10], "0");
  EXPECT_EQ((*biz)[16], "0");
  EXPECT_EQ((*row_with_id(cards, soon))[10], "10");
}

TEST(CardCount, CountsPersonalCardsOpenedInTheLast24Months) {
  const Household h;
  h.account("closed personal card", {{"kind", q("credit card")}, {"status", q("closed")}, {"opened_on", "date('now', '-23 months')"}});
  h.account("business card", {{"kind", q("Business Credit")}, {"opened_on", "date('now', '-2 months')"}});
  h.account("checking", {{"opened_on", "date('now', '-1 months')"}});
  h.account("no date card", {{"kind", q("credit")}});
  h.account("old card", {{"kind", q("credit")}, {"opened_on", "date('now', '-25 months')"}});
  h.account("removed card", {{"kind", q("credit")}, {"opened_on", days_from_today(-5)}, {"is_deleted", "1"}});
  EXPECT_EQ(h.db.read(64, {h.person}), (Rows{{"1", "3"}}));
  EXPECT_EQ(h.db.read(64, {h.person + 1}), (Rows{{"0", "0"}}));
}

// Under a fixed today: 24 months back is the same day of that month, or the
// month's last day when it has none; a card opened on that day is outside
// the window and one opened the day after is inside.
TEST(CardCount, TheWindowOpensAfterTheSameDay24MonthsBackOrThatMonthsLastDay) {
  const struct {
    const char* today;
    const char* opened;
    bool counted;
  } cases[] = {
      // A leap day: February two years back has no 29th, so the 28th.
      {"2028-02-29", "2026-02-28", false},
      {"2028-02-29", "2026-03-01", true},
      {"2028-02-29", "2026-03-02", true},
      {"2028-03-01", "2026-03-01", false},
      {"2028-03-01", "2026-03-02", true},
      // The 28th of a short February, with the 28th there as well.
      {"2027-02-28", "2025-02-28", false},
      {"2027-02-28", "2025-03-01", true},
      // An ordinary day, and the days either side of its edge.
      {"2027-06-15", "2025-06-14", false},
      {"2027-06-15", "2025-06-15", false},
      {"2027-06-15", "2025-06-16", true},
      {"2027-06-15", "2027-06-15", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("today ") + c.today + ", opened on " + c.opened);
    ASSERT_TRUE(vh::testing::set_fixed_day(c.today));
    const CatalogDb db(vh::testing::fixed_clock_vfs());
    ASSERT_EQ(db.scalar("SELECT date('now')"), c.today);
    const std::int64_t bank = insert(db, "institutions", {{"name", q("First Bank")}});
    const std::int64_t person = insert(db, "entities", {{"name", q("Ann")}});
    insert(db, "accounts", {{"institution_id", std::to_string(bank)}, {"entity_id", std::to_string(person)},
                            {"kind", q("credit card")}, {"opened_on", q(c.opened)}});
    const std::string n = c.counted ? "1" : "0";
    // The parameters are named rather than a braced temporary, which the
    // optimising compiler's uninitialized check misreads.
    const std::vector<vh::testing::Param> whose{person};
    EXPECT_EQ(db.read(read_index(vh::stmt::R64_opened_in_the_last_24_months), whose), (Rows{{n, n}}));
  }
}

// --- Eligibility dates ----------------------------------------------------------

TEST(Eligibility, ClosingClocksPerBank) {
  const Household h;
  const CatalogDb& db = h.db;
  h.account("a", {{"status", q("closed")}, {"closed_on", q("2024-01-10")}});
  h.account("b", {{"status", q("closed")}, {"closed_on", q("2024-06-30")}});
  h.account("c");
  const std::int64_t other = insert(db, "institutions", {{"name", q("Another Bank")}});
  h.account("d", {{"institution_id", std::to_string(other)}});
  const std::int64_t removed_bank = insert(db, "institutions", {{"name", q("Gone Bank")}, {"is_deleted", "1"}});
  h.account("e", {{"institution_id", std::to_string(removed_bank)}});

  const Rows rows = db.read(69, {h.person});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (vh::testing::Row{std::to_string(other), "Another Bank", "1", "1", "", "", "", "", "", "0", "0", "0", "0"}));
  const auto days_to = [&](const char* date) {
    return db.scalar(std::string("SELECT CAST(julianday('") + date + "') - julianday(date('now')) AS INTEGER)");
  };
  EXPECT_EQ(rows[1], (vh::testing::Row{std::to_string(h.bank), "First Bank", "3", "1", "2024-06-30", "2024-12-30",
                                       "2025-06-30", "2025-12-30", "2026-06-30", days_to("2024-12-30"),
                                       days_to("2025-06-30"), days_to("2025-12-30"), days_to("2026-06-30")}));
}

TEST(Eligibility, RulesOfOneBankWithTheSameTypeCountEachAccountOnce) {
  const Household h;
  const CatalogDb& db = h.db;
  h.account("a", {{"status", q("closed")}, {"closed_on", q("2024-01-10")}});
  h.account("b");
  for (int i = 0; i < 2; ++i) {
    insert(db, "eligibility_rules", {{"institution_id", std::to_string(h.bank)}, {"elig_type_id", "3"}, {"months", "12"}});
  }
  EXPECT_EQ(db.read(52, {h.person}),
            (Rows{{std::to_string(h.bank), "First Bank", "No account closed in N months", "12", "2025-01-10", "1", "2"}}));
  EXPECT_EQ(db.read(52, {h.person + 1}),
            (Rows{{std::to_string(h.bank), "First Bank", "No account closed in N months", "12", "", "0", "0"}}));
}

// --- Reminder fills and sweeps --------------------------------------------------

constexpr int kFillRequirements = 91;
constexpr int kFillDeposits = 92;
constexpr int kFillBonuses = 93;
constexpr int kSweepReminders = 94;
constexpr int kFillAnnualFees = 108;
constexpr int kDismiss = 90;

TEST(ReminderFills, RequirementsQueueOncePerDueDate) {
  const Household h;
  const CatalogDb& db = h.db;
  const std::int64_t acct = h.account("main");
  const auto requirement = [&](int due_in) {
    return insert(db, "requirements", {{"account_id", std::to_string(acct)}, {"label", q("Deposit")}, {"due_on", days_from_today(due_in)}});
  };
  const std::int64_t at_lead = requirement(14);
  requirement(15);
  const std::int64_t overdue = requirement(-2);
  insert(db, "requirements", {{"account_id", std::to_string(acct)}, {"label", q("done")}, {"status", q("done")}, {"due_on", days_from_today(1)}});

  const auto first = db.write(kFillRequirements);
  EXPECT_EQ(first.changes, 2);
  EXPECT_EQ(first.row_id, std::stoll(db.scalar("SELECT max(id) FROM reminders")));
  EXPECT_EQ(db.write(kFillRequirements).changes, 0);
  EXPECT_EQ(db.query("SELECT ref_id, kind, ref_kind, message, channel, sent_at, dismissed_at, created_at <> '' "
                     "FROM reminders ORDER BY ref_id"),
            (Rows{{std::to_string(at_lead), "due", "requirement", "Requirement due: Deposit", "queue", "", "", "1"},
                  {std::to_string(overdue), "due", "requirement", "Requirement due: Deposit", "queue", "", "", "1"}}));

  // Dismissed stays dismissed for that date; a new date queues again.
  EXPECT_EQ(db.write(kDismiss, {std::stoll(db.scalar("SELECT min(id) FROM reminders"))}).changes, 1);
  EXPECT_EQ(db.write(kFillRequirements).changes, 0);
  db.exec("UPDATE requirements SET due_on = " + days_from_today(3) + " WHERE id = " + std::to_string(at_lead));
  EXPECT_EQ(db.write(kFillRequirements).changes, 1);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM reminders WHERE ref_id = " + std::to_string(at_lead)), "2");
  EXPECT_EQ(db.write(kFillRequirements).changes, 0);
}

TEST(ReminderFills, DepositsBonusesAndFeesQueueInsideTheirWindows) {
  const Household h;
  const CatalogDb& db = h.db;
  const std::int64_t acct = h.account("main");
  const std::int64_t dd_14 = insert(db, "direct_deposits", {{"account_id", std::to_string(acct)}, {"source", q("Payroll")}, {"turn_off_by", days_from_today(14)}});
  insert(db, "direct_deposits", {{"account_id", std::to_string(acct)}, {"turn_off_by", days_from_today(15)}});
  insert(db, "direct_deposits", {{"account_id", std::to_string(acct)}, {"turn_off_by", days_from_today(1)}, {"status", q("off")}});
  EXPECT_EQ(db.write(kFillDeposits).changes, 1);
  EXPECT_EQ(db.write(kFillDeposits).changes, 0);
  EXPECT_EQ(db.query("SELECT ref_id, due_on, kind, message FROM reminders WHERE ref_kind = 'direct_deposit'"),
            (Rows{{std::to_string(dd_14), today_plus(db, 14), "turn off", "Turn off direct deposit: Payroll"}}));

  const std::int64_t expected_today = insert(db, "offers", {{"name", q("Big bonus")}, {"expected_by", days_from_today(0)}});
  insert(db, "offers", {{"expected_by", days_from_today(1)}});
  insert(db, "offers", {{"expected_by", days_from_today(-5)}, {"status", q("denied")}});
  insert(db, "offers", {{"expected_by", days_from_today(-5)}, {"posted_on", days_from_today(-1)}});
  EXPECT_EQ(db.write(kFillBonuses).changes, 1);
  EXPECT_EQ(db.write(kFillBonuses).changes, 0);
  EXPECT_EQ(db.query("SELECT ref_id, kind, message FROM reminders WHERE ref_kind = 'offer'"),
            (Rows{{std::to_string(expected_today), "unpaid", "Bonus not posted yet: Big bonus"}}));

  const auto card = [&](const std::string& label, const std::string& opened, int fee) {
    return h.account(label, {{"kind", q("credit card")}, {"annual_fee_cents", std::to_string(fee)}, {"opened_on", opened}});
  };
  const std::int64_t fee_45 = card("Gold", "date('now', '+45 days', '-4 years')", 9500);
  card("Silver", "date('now', '+46 days', '-4 years')", 9500);
  card("No date", "''", 9500);
  card("No fee", "date('now', '+5 days', '-4 years')", 0);
  EXPECT_EQ(db.write(kFillAnnualFees).changes, 1);
  EXPECT_EQ(db.write(kFillAnnualFees).changes, 0);
  EXPECT_EQ(db.query("SELECT ref_id, due_on, kind, message FROM reminders WHERE ref_kind = 'account'"),
            (Rows{{std::to_string(fee_45), today_plus(db, 45), "annual fee", "Annual fee lands on Gold"}}));
}

// "An offer awaiting payment" has one home, the live_offers view: from one
// table of offers, all expected today on a live account and switched on for
// the outbox, the bonuses not posted, the reminder queue's fill and the
// outbox's bonus reminders list the offers the view says await payment, and
// they follow the view when it says so by another rule.
TEST(AwaitingPayment, TheBonusListTheQueueAndTheOutboxReadTheOneRule) {
  struct Offer {
    const char* name;
    const char* status;
    bool posted;
    bool removed = false;
  };
  const Offer offers[] = {
      {"awaiting", "open", false},
      {"posted", "posted", true},
      {"denied", "denied", false},
      {"typed Denied", "Denied", false},
      {"marked posted without a date", "posted", false},
      {"a posting date, still open", "open", true},
      {"removed awaiting", "open", false, true},
  };
  const Household h;
  const CatalogDb& db = h.db;
  const std::int64_t account = h.account("main");
  for (const Offer& o : offers) {
    const std::int64_t id =
        insert(db, "offers",
               {{"account_id", std::to_string(account)}, {"name", q(o.name)}, {"status", q(o.status)},
                {"posted_on", o.posted ? days_from_today(-1) : "''"}, {"expected_by", days_from_today(0)},
                {"is_deleted", o.removed ? "1" : "0"}});
    db.exec("INSERT INTO settings (name, value) VALUES ('nudge.3." + std::to_string(id) + "', '1')");
  }
  using Names = std::vector<std::string>;
  const auto name_of = [&](const std::string& id) { return db.scalar("SELECT name FROM offers WHERE id = " + id); };
  const auto sorted = [](Names names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  // The offers' names as each lists them, in name order.
  const auto check = [&](const Names& expected) {
    Names view;
    for (const auto& row : db.query("SELECT name FROM live_offers WHERE awaits_payment")) view.push_back(row[0]);
    EXPECT_EQ(sorted(view), expected) << "the view";
    Names not_posted;
    for (const auto& row : db.read(41)) not_posted.push_back(row[5]);
    EXPECT_EQ(sorted(not_posted), expected) << "bonuses not posted";
    db.exec("DELETE FROM reminders");
    db.write(kFillBonuses);
    Names queued;
    for (const auto& row : db.query("SELECT ref_id FROM reminders WHERE ref_kind = 'offer'")) queued.push_back(name_of(row[0]));
    EXPECT_EQ(sorted(queued), expected) << "the reminder queue";
    Names outbox;
    for (const auto& row : db.read(75))
      if (row[0] == "3") outbox.push_back(name_of(row[1]));
    EXPECT_EQ(sorted(outbox), expected) << "the outbox";
  };
  check({"awaiting", "marked posted without a date", "typed Denied"});
  db.exec("DROP VIEW live_offers; CREATE VIEW live_offers AS SELECT *, status = 'open' AS awaits_payment "
          "FROM offers WHERE is_deleted = 0");
  check({"a posting date, still open", "awaiting"});
}

// --- Offer links ----------------------------------------------------------------

// "A live offer of the record's own account" has one home, the
// account_offers view. A requirement and a document of one account each name
// an offer; the account's requirements with their offer, each offer's
// disclosures and the account's offers (the forms' choices and the check of
// what they post) show the link exactly while the offer is a live offer of
// that account. Nothing is rewritten, so an offer moved back is linked again,
// and an offer's own files are its disclosures wherever it is. All three
// follow the view when it says so by another rule.
TEST(OfferLinks, TheRequirementsTheDisclosuresAndTheFormsReadTheOneRule) {
  const Household h;
  const CatalogDb& db = h.db;
  const std::int64_t account = h.account("main");
  const std::int64_t other = h.account("other");
  const std::string a = std::to_string(account);
  struct Offer {
    const char* name;
    std::int64_t holder;  // the account that holds it; 0 for none
    bool removed = false;
    const char* status = "open";
  };
  const Offer offers[] = {
      {"of the account", account},
      {"of the account, posted", account, false, "posted"},
      {"of another account", other},
      {"of no account", 0},
      {"removed", account, true},
  };
  std::vector<std::string> names;
  std::vector<std::int64_t> ids;
  for (const Offer& o : offers) {
    const std::int64_t id = insert(db, "offers", {{"account_id", std::to_string(o.holder)}, {"name", q(o.name)},
                                                  {"status", q(o.status)}, {"is_deleted", o.removed ? "1" : "0"}});
    names.push_back(o.name);
    ids.push_back(id);
  }
  names.push_back("never recorded");
  ids.push_back(9999);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string offer_id = std::to_string(ids[i]);
    insert(db, "requirements", {{"account_id", a}, {"offer_id", offer_id}, {"type_id", "2"}, {"label", q(names[i])}});
    insert(db, "documents", {{"account_id", a}, {"offer_id", offer_id}, {"file_name", q(names[i])}});
    insert(db, "documents", {{"offer_id", offer_id}, {"file_name", q("own file")}});
  }
  const auto move = [&](std::size_t offer, std::int64_t holder) {
    db.exec("UPDATE offers SET account_id = " + std::to_string(holder) + " WHERE id = " + std::to_string(ids[offer]));
  };
  // Each statement as the account's page, its forms and each offer's edit
  // page read it, against the offers whose links hold.
  const auto check = [&](const std::vector<std::string>& linked) {
    const auto holds = [&](const std::string& name) {
      return std::find(linked.begin(), linked.end(), name) != linked.end();
    };
    const Rows requirements = db.read(read_index(vh::stmt::R63_account_requirements_with_offers), {account});
    ASSERT_EQ(requirements.size(), names.size());
    for (const auto& row : requirements) {
      SCOPED_TRACE("the requirement naming the offer " + row[3]);
      const std::size_t i = static_cast<std::size_t>(std::find(names.begin(), names.end(), row[3]) - names.begin());
      ASSERT_LT(i, names.size());
      EXPECT_EQ(row[14], std::to_string(ids[i])) << "the offer named, as stored";
      EXPECT_EQ(row[15], holds(row[3]) ? row[3] : "") << "the linked offer's name";
    }
    std::vector<std::string> choices;
    for (const auto& row : db.read(read_index(vh::stmt::R40_an_accounts_offers), {account})) choices.push_back(row[1]);
    EXPECT_EQ(choices, linked) << "the account's offers";
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      SCOPED_TRACE("the disclosures of the offer " + names[i]);
      std::vector<std::string> files;
      for (const auto& row : db.read(read_index(vh::stmt::R67_an_offers_disclosures), {ids[i]})) files.push_back(row[2]);
      const std::vector<std::string> expected =
          holds(names[i]) ? std::vector<std::string>{names[i], "own file"} : std::vector<std::string>{"own file"};
      EXPECT_EQ(files, expected);
    }
  };
  check({"of the account", "of the account, posted"});
  // The account's offer moved away, and the other account's moved here.
  move(0, other);
  move(2, account);
  check({"of the account, posted", "of another account"});
  // Both moved back, and the unattached one attached here.
  move(0, account);
  move(2, other);
  move(3, account);
  check({"of the account", "of the account, posted", "of no account"});
  move(3, 0);
  db.exec("DROP VIEW account_offers; CREATE VIEW account_offers AS SELECT id AS offer_id, * FROM live_offers "
          "WHERE status = 'open'");
  check({"of the account"});
}

TEST(ReminderSweeps, OldDismissalsExpiredSessionsAndOldAttemptsGo) {
  const Household h;
  const CatalogDb& db = h.db;
  const std::int64_t acct = h.account("main");
  const std::int64_t req = insert(db, "requirements", {{"account_id", std::to_string(acct)}, {"due_on", days_from_today(2)}});
  ASSERT_EQ(db.write(kFillRequirements).changes, 1);
  db.exec("UPDATE reminders SET dismissed_at = datetime('now', '-90 days')");
  insert(db, "reminders", {{"ref_kind", q("offer")}, {"dismissed_at", "datetime('now', '-89 days')"}});
  insert(db, "reminders", {{"ref_kind", q("offer")}, {"ref_id", "7"}});
  EXPECT_EQ(db.write(kSweepReminders).changes, 1);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM reminders"), "2");
  EXPECT_EQ(db.write(kFillRequirements).changes, 1);  // still qualifies: queued again
  EXPECT_EQ(db.scalar("SELECT dismissed_at FROM reminders WHERE ref_id = " + std::to_string(req)), "");

  insert(db, "sessions", {{"token_hash", q("a")}, {"expires", "datetime('now')"}});
  insert(db, "sessions", {{"token_hash", q("b")}, {"expires", "datetime('now', '+1 minute')"}});
  EXPECT_EQ(db.write(99).changes, 1);
  EXPECT_EQ(db.read(60, {std::string("b")}).size(), 1u);
  insert(db, "login_attempts", {{"account", q("x")}, {"at", "datetime('now', '-1 day')"}});
  insert(db, "login_attempts", {{"account", q("x")}, {"at", "datetime('now', '-10 minutes')"}});
  insert(db, "login_attempts", {{"account", q("x")}, {"at", "datetime('now', '-20 minutes')"}});
  EXPECT_EQ(db.write(102).changes, 1);
  EXPECT_EQ(db.read(61, {std::string("x")}), (Rows{{"1"}}));
}

// --- Reminder switches and the relay list ---------------------------------------

TEST(NudgeSwitches, InsertOnceThenUpdateByName) {
  const CatalogDb db;
  const auto first = db.write(110, {std::int64_t{1}, std::int64_t{12}, std::int64_t{1}});
  EXPECT_EQ(first.changes, 1);
  EXPECT_NE(first.row_id, 0);
  const auto second = db.write(110, {std::int64_t{1}, std::int64_t{12}, std::int64_t{0}});
  EXPECT_EQ(second.changes, 0);
  EXPECT_EQ(second.row_id, 0);
  EXPECT_EQ(db.query("SELECT name, value, typeof(value) FROM settings"), (Rows{{"nudge.1.12", "1", "text"}}));
  db.exec("INSERT INTO settings (name, value) VALUES ('nudge.1.12', '1'), ('stale_days', '30'), ('NUDGE.x', '1')");
  EXPECT_EQ(db.write(111, {std::int64_t{2}, std::int64_t{1}, std::int64_t{12}}).changes, 2);
  EXPECT_EQ(db.scalar("SELECT group_concat(value) FROM settings WHERE name = 'nudge.1.12'"), "2,2");
  EXPECT_EQ(db.write(104, {std::string("45"), std::string("missing")}).changes, 0);
  EXPECT_EQ(db.read(62), (Rows{{"stale_days", "30"}}));
  // LIKE ignores letter case, so "NUDGE.x" is read too, as event 0 of record 0.
  EXPECT_EQ(db.read(74), (Rows{{"0", "0", "1"}, {"1", "12", "2"}, {"1", "12", "2"}}));
}

TEST(NudgeEvents, LeadDaysLimitsAndOrder) {
  const Household h;
  const CatalogDb& db = h.db;
  const auto on = [&](int event, std::int64_t id, const char* value = "1") {
    db.exec("INSERT INTO settings (name, value) VALUES ('nudge." + std::to_string(event) + "." + std::to_string(id) + "', '" + value + "')");
  };
  const std::int64_t acct = h.account("main");
  const auto requirement = [&](int due_in, Columns more = {}) {
    return insert(db, "requirements",
                  {{"account_id", std::to_string(acct)}, {"type_id", "1"}, {"lead_days", "14"},
                   {"due_on", days_from_today(due_in)}},
                  more);
  };
  const std::int64_t due_20 = requirement(20);
  const std::int64_t due_10 = requirement(10);
  const std::int64_t due_yesterday = requirement(-1);
  const std::int64_t due_today = requirement(0, {{"lead_days", "0"}});
  const std::int64_t due_379 = requirement(379);
  const std::int64_t due_380 = requirement(380);
  const std::int64_t switched_off = requirement(20);
  const std::int64_t done = requirement(20, {{"status", q("done")}});
  const std::int64_t window = requirement(400, {{"starts_on", days_from_today(-5)}, {"window_days", "20"}});
  for (std::int64_t id : {due_20, due_10, due_yesterday, due_today, due_379, due_380, done}) on(1, id);
  on(1, due_20);  // a second row of the same name repeats the record
  on(1, switched_off, "2");
  on(10, window);
  on(10, due_20);  // no window: no event 10

  const std::int64_t unattached = insert(db, "offers", {{"open_by", days_from_today(10)}, {"expected_by", days_from_today(400)}});
  const std::int64_t attached = insert(db, "offers", {{"account_id", std::to_string(acct)}, {"open_by", days_from_today(10)}});
  on(5, unattached);
  on(5, attached);
  on(3, unattached);  // expected 400 days ahead, lead 0: beyond the year
  const std::int64_t card = h.account("card", {{"kind", q("Credit")}, {"annual_fee_cents", "9500"},
                                               {"opened_on", "date('now', '+40 days', '-4 years')"},
                                               {"statement_close_day", "31"}});
  on(4, card);
  on(8, card);  // day 31: no closing date
  on(8, acct);
  db.exec("UPDATE accounts SET statement_close_day = 1 WHERE id = " + std::to_string(acct));

  const std::string to_first = db.scalar(
      "SELECT CASE WHEN strftime('%d', 'now') = '01' THEN 0 "
      "ELSE CAST(julianday(date('now', 'start of month', '+1 month')) - julianday(date('now')) AS INTEGER) END");
  const int statement_days = std::max(0, std::stoi(to_first) - 3);
  const auto id = [](std::int64_t n) { return std::to_string(n); };
  EXPECT_EQ(db.read(75), (Rows{{"1", id(due_20), "6"},
                               {"1", id(due_20), "6"},
                               {"1", id(due_10), "0"},
                               {"1", id(due_today), "0"},
                               {"1", id(due_379), "365"},
                               {"4", id(card), "10"},
                               {"5", id(unattached), "3"},
                               {"8", id(acct), std::to_string(statement_days)},
                               {"10", id(window), "15"}}));

  // The Reminders page's view: a switch of either requirement event counts.
  const Rows listed = db.read(76);
  const auto* w = row_with_id(listed, window);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ((*w)[9], "1");
  EXPECT_EQ((*row_with_id(listed, switched_off))[9], "0");
  EXPECT_EQ((*row_with_id(listed, due_yesterday))[9], "1");
}

TEST(NudgeEvents, RequirementsWithoutDueDateComeLast) {
  const Household h;
  const std::int64_t acct = h.account("main");
  const std::int64_t undated = insert(h.db, "requirements", {{"account_id", std::to_string(acct)}, {"type_id", "1"}});
  const std::int64_t later = insert(h.db, "requirements", {{"account_id", std::to_string(acct)}, {"type_id", "1"}, {"due_on", days_from_today(9)}});
  const std::int64_t sooner = insert(h.db, "requirements", {{"account_id", std::to_string(acct)}, {"type_id", "1"}, {"due_on", days_from_today(2)}});
  h.db.exec("INSERT INTO settings (name, value) VALUES ('nudge.10." + std::to_string(sooner) + "', '01')");
  const Rows rows = h.db.read(76);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], std::to_string(sooner));
  EXPECT_EQ(rows[0][9], "1");
  EXPECT_EQ(rows[1][0], std::to_string(later));
  EXPECT_EQ(rows[2][0], std::to_string(undated));
  EXPECT_EQ(rows[2][5], "Minimum balance held");
}

// --- Sums at the largest values ---------------------------------------------------

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
// The largest a money field takes (999999999.99) and the most points an offer records.
constexpr std::int64_t kLargestCents = 99'999'999'999;
constexpr std::int64_t kMostPoints = 999'999'999;

// n times the value, held at the largest 64-bit number as the statements hold
// their sums.
std::string held_sum(std::int64_t value, int n) {
  std::int64_t sum = 0;
  return std::to_string(__builtin_mul_overflow(value, n, &sum) ? kLargest : sum);
}

// Every statement that sums amounts or points, over one and two rows of the
// largest values the forms take, and of the largest a database can hold (an
// earlier build took points up to it): the sums of the forms' values are
// exact, the others are held at the largest 64-bit number, and none fails.
TEST(LargestValues, EverySumIsExactAtTheFormsBoundsAndHeldPastThem) {
  const struct Case {
    std::int64_t cents;
    std::int64_t points;
    int rows;
  } cases[] = {{kLargestCents, kMostPoints, 1}, {kLargestCents, kMostPoints, 2}, {kLargest, kLargest, 1},
               {kLargest, kLargest, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cents) + " x" + std::to_string(c.rows));
    const Household h;
    const CatalogDb& db = h.db;
    const std::string cents = std::to_string(c.cents);
    const std::int64_t card = h.account("card", {{"kind", q("credit card")}});
    const std::int64_t savings = h.account("savings", {{"opening_balance_cents", cents}});
    for (int i = 0; i < c.rows; ++i) {
      // Awaiting payment (no posting date), so each counts in flight too.
      insert(db, "offers", {{"account_id", std::to_string(card)}, {"reward_cents", cents}, {"posted_cents", cents},
                            {"reward_points", std::to_string(c.points)}});
      insert(db, "transactions", {{"account_id", std::to_string(savings)}, {"kind", q("deposit")}, {"amount_cents", cents}});
      insert(db, "transactions", {{"account_id", std::to_string(card)}, {"kind", q("fee")}, {"amount_cents", cents}});
    }
    const std::string n = held_sum(c.cents, c.rows), opening_and_n = held_sum(c.cents, c.rows + 1);

    // The balances: the opening balance and the deposits.
    const Rows balances = db.read(53);
    ASSERT_EQ(balances.size(), 1u);
    EXPECT_EQ(balances[0][6], opening_and_n);
    // History: promised and paid of the card.
    const Rows accounts = db.read(56);
    const auto* history = row_with_id(accounts, card);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ((*history)[8], n);
    EXPECT_EQ((*history)[9], n);
    // The dashboard: posted, fees, in flight, invested, tracked accounts.
    EXPECT_EQ(db.read(68), (Rows{{n, n, n, opening_and_n, "1"}}));
    // Cards: promised, posted and points.
    const Rows cards = db.read(71);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0][13], n);
    EXPECT_EQ(cards[0][14], n);
    EXPECT_EQ(cards[0][15], held_sum(c.points, c.rows));
  }
}

// A database holding the largest 64-bit number in every integer column the
// forms write, two rows of each (so every sum passes the 64-bit range), as an
// earlier build could store: every read statement and every reminder fill
// runs, and no cell is a number in floating point.
TEST(LargestValues, EveryStatementRunsOverTheLargestValues) {
  const Household h;
  const CatalogDb& db = h.db;
  const std::string x = std::to_string(kLargest);
  const Columns big_account = {{"opened_on", days_from_today(-400)}, {"safe_to_close_on", days_from_today(0)},
                               {"opening_balance_cents", x},         {"fee_min_balance_cents", x},
                               {"monthly_fee_cents", x},             {"annual_fee_cents", x},
                               {"statement_close_day", x}};
  const std::int64_t tracked = h.account("savings", big_account);
  const std::int64_t card = h.account("card", big_account);
  db.exec("UPDATE accounts SET kind = 'credit card' WHERE id = " + std::to_string(card));
  for (const std::int64_t account : {tracked, card, std::int64_t{0}}) {
    for (const char* basis : {"days", "month_end"}) {
      const std::string a = std::to_string(account);
      insert(db, "offers", {{"account_id", a}, {"institution_id", std::to_string(h.bank)}, {"payout_n", x},
                            {"payout_basis", q(basis)}, {"reward_cents", x}, {"reward_points", x},
                            {"posted_cents", x}, {"expected_by", days_from_today(-1)}, {"is_card", x}});
      insert(db, "requirements", {{"account_id", a}, {"offer_id", "1"}, {"type_id", "1"}, {"target_cents", x},
                                  {"target_count", x}, {"window_days", x}, {"lead_days", x},
                                  {"starts_on", days_from_today(0)}, {"due_on", days_from_today(0)},
                                  {"status", q(std::string(basis) == "days" ? "done" : "open")},
                                  {"completed_on", days_from_today(0)}});
      insert(db, "direct_deposits", {{"account_id", a}, {"amount_cents", x}, {"turn_off_by", days_from_today(0)}});
      insert(db, "documents", {{"account_id", a}, {"offer_id", "1"}, {"size_bytes", x}});
    }
    for (const char* kind : {"deposit", "dd_received", "interest", "withdrawal", "debit", "fee"})
      for (int i = 0; i < 2; ++i)
        insert(db, "transactions", {{"account_id", std::to_string(account)}, {"kind", q(kind)}, {"amount_cents", x},
                                    {"happened_on", days_from_today(0)}});
  }
  insert(db, "eligibility_rules", {{"institution_id", std::to_string(h.bank)}, {"elig_type_id", "1"}, {"months", x}});
  db.exec("UPDATE accounts SET closed_on = " + days_from_today(0) + " WHERE id = " + std::to_string(tracked));
  db.exec("UPDATE req_types SET sort_order = " + x);
  db.exec("INSERT INTO settings (name, value) VALUES ('stale_days', '" + x + "')");
  for (int event = 1; event <= 10; ++event)
    for (int id = 1; id <= 6; ++id)
      db.exec("INSERT INTO settings (name, value) VALUES ('nudge." + std::to_string(event) + "." + std::to_string(id) + "', '1')");

  const auto expect_integers = [](const Rows& rows) {
    for (const auto& row : rows)
      for (const auto& cell : row) EXPECT_EQ(cell.find("e+"), std::string::npos) << cell;
  };
  const std::uint32_t reads = vh::host::db::kReadCatalog.entry_count;
  for (std::uint32_t i = 0; i < reads; ++i) {
    SCOPED_TRACE("R" + std::to_string(i));
    const std::uint32_t count = vh::host::db::catalog_entry(vh::host::db::kReadCatalog, i).parameter_count;
    const std::vector<vh::testing::Param> ids(count, std::int64_t{1});
    EXPECT_NO_THROW(expect_integers(db.read(static_cast<int>(i), ids)));
  }
  for (const int fill : {91, 92, 93, 108}) EXPECT_NO_THROW(db.write(fill)) << "W" << fill;
  EXPECT_NE(db.scalar("SELECT count(*) FROM reminders"), "0");
}

// --- Sealed values as stored ------------------------------------------------------

// The edit pages' fingerprint reads give each sealed value as stored in two
// cells, its first kSealedHalfCharsMax characters and then the rest: the two
// join to the value, with no character left out or read twice, at every
// length up to twice the first cell's.
TEST(SealedCells, TheFingerprintReadsSplitEachValueAtItsFirstCellsEnd) {
  const Household h;
  const CatalogDb& db = h.db;
  constexpr std::size_t half = vh::kSealedHalfCharsMax;
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, half - 1, half, half + 1, 2 * half}) {
    SCOPED_TRACE(length);
    // Each value its own: its letter, then the digits of each position.
    const auto value = [&](char letter) {
      std::string text(1, letter);
      for (std::size_t i = 0; text.size() < length; ++i) text += std::to_string(i % 10);
      return text.substr(0, length);
    };
    const std::int64_t account = h.account("sealed");
    db.exec("UPDATE accounts SET account_number = " + q(value('a')) + ", routing_number = " + q(value('r')) +
            " WHERE id = " + std::to_string(account));
    const std::int64_t credential =
        insert(db, "credentials", {{"account_id", std::to_string(account)}, {"username", q(value('u'))},
                                   {"password", q(value('p'))}, {"secrets", q(value('s'))}, {"notes", q(value('n'))}});
    const struct {
      vh::ReadStatement statement;
      std::int64_t id;
      std::size_t first;  // the column of the first value's first cell
      std::string letters;
    } reads[] = {{vh::stmt::R85_an_account_as_its_edit_page_saves_it, account, 16, "ar"},
                 {vh::stmt::R86_a_credential_as_its_edit_page_saves_it, credential, 2, "upsn"}};
    for (const auto& r : reads) {
      const std::vector<vh::testing::Param> which{r.id};  // named: see the card count's table
      const Rows rows = db.read(read_index(r.statement), which);
      ASSERT_EQ(rows.size(), 1u);
      for (std::size_t k = 0; k < r.letters.size(); ++k) {
        const std::string& first = rows[0].at(r.first + 2 * k);
        const std::string& rest = rows[0].at(r.first + 2 * k + 1);
        EXPECT_LE(first.size(), half);
        EXPECT_LE(rest.size(), half);
        EXPECT_EQ(first + rest, value(r.letters[k])) << r.letters[k];
      }
    }
  }
}

}  // namespace
