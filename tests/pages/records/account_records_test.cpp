// The actions on an account's offers, requirements, direct deposits and
// ledger entries in process, against a real database file: each action's
// checks in their order (every refusal writes and logs nothing), what each
// action writes and logs, the edit pages and what they keep, and writes the
// database refuses.
#include <cctype>
#include <initializer_list>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "pages/records/accounts_fixture.hpp"

namespace vh::test {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// These are the texts the refusal pages share: the title of a field check's page, the 403 page for
// a form without its token, and the 500 paragraph for a write the database refuses.
constexpr char kNotSaved[] = "<title>Not saved &middot; Varnholt</title>";
constexpr char kExpired[] = "<title>That form has expired &middot; Varnholt</title>";
constexpr char kRefused[] = "<p class=msg>The database refused this change, so it was not saved.</p>";

std::string reason(const std::string& sentence) { return "<p class=msg>" + sentence + "</p>"; }
std::string too_long(const std::string& label) {
  return reason(label + " is too long to save. Shorten it and save again.");
}
// The sentences every action's date, amount and ledger-kind checks answer with.
const std::string kBadDate = reason("That date is not a real calendar date. Use YYYY-MM-DD.");
const std::string kBadAmount =
    reason("That amount is not valid. Use digits with at most two decimals, like 12.50. No sign and no letters.");
const std::string kBadKind = reason("That kind of ledger entry is not one the ledger knows.");
// 513 bytes is too long for each short field the cases try. kLong, at 4,097 bytes, is too long for
// notes and terms.
const std::string kShort(513, 's');
const std::string kLong(4'097, 'l');

// Every log text of these actions.
const char* const kLogTexts[] = {
    "requirement added", "requirement completed", "requirement reopened", "req removed", "req edited",
    "offer added", "offer marked posted", "offer removed", "offer edited", "direct deposit added",
    "direct deposit turned off", "dd removed", "dd edited", "ledger entry added", "tx removed"};

// Each test starts from one account with one record of each sort on it. Every action posts with
// the fixture's token and is checked through SQL over the four tables and through the log text.
class AccountRecords : public AccountsFixture {
 protected:
  // The base SetUp runs first. The account opens with 10000 cents, which the ledger test reads as
  // $100.00 once the fee entry made here is deleted.
  void SetUp() override {
    AccountsFixture::SetUp();
    acct = account("Checking", ", opening_balance_cents", ", 10000");
    req = insert("requirements", "account_id, type_id, label", acct + ", 2, 'DDs'");
    off = offer(acct);
    dd = insert("direct_deposits", "account_id, source", acct + ", 'Payroll'");
    tx = insert("transactions", "account_id, happened_on, kind, amount_cents", acct + ", '2024-01-05', 'fee', 500");
  }

  // The URL-encoded form: the token, then the fields, each changed or added by changes.
  std::string form(const Fields& base, const Fields& changes = {}) const {
    Fields fields = base;
    for (const auto& change : changes) {
      bool replaced = false;
      for (auto& field : fields) {
        if (field.first != change.first) continue;
        field.second = change.second;
        replaced = true;
      }
      if (!replaced) fields.push_back(change);
    }
    std::string body = "csrf=" + csrf_token();
    for (const auto& [name, value] : fields) body += "&" + name + "=" + value;
    return body;
  }
  // Every row of the four tables, every column.
  std::string records() const {
    // Every column of every row, removed rows included, is joined with '/' between tables, so one
    // string comparison shows any write by any action.
    return sql("SELECT * FROM requirements") + "/" + sql("SELECT * FROM offers") + "/" +
           sql("SELECT * FROM direct_deposits") + "/" + sql("SELECT * FROM transactions");
  }
  void expect_nothing_logged() const {
    const std::string log = log_text();
    // The whole log is searched for each action's text, so a refused case that logged under any
    // action's name fails.
    for (const char* text : kLogTexts) EXPECT_EQ(log.find(text), std::string::npos) << text;
  }
  // The line must sit between " | " and a space, so "req removed, id 1" does not match a line for
  // id 12.
  bool logged(const std::string& line) const { return log_text().find(" | " + line + " ") != std::string::npos; }
  // Where a successful action on the account sends the browser.
  std::string back() const { return "/account?id=" + acct; }
  static bool has(const Reply& r, const std::string& text) { return r.body.find(text) != std::string::npos; }

  std::string acct, req, off, dd, tx;
};

// One refusal case. shown is a text looked for in the page or, when status is 303, the exact
// redirect target.
struct Case {
  const char* what;
  std::string path;
  std::string body;
  int status;
  std::string shown;  // the page's text, or the redirect's target
};

// Each check refuses in its turn: every case also carries a fault that a
// later check would report. Nothing of any case is written or logged.
TEST_F(AccountRecords, EveryActionChecksInItsOrderAndWritesNothingWhenItRefuses) {
  // Each base form passes every check of its action. The cases change one field so that it fails,
  // and often another for a later check.
  const Fields req_add = {{"account", acct}, {"type_id", "2"}, {"label", "DDs"}};
  const Fields req_done = {{"account", acct}, {"id", req}, {"on", "2024-05-01"}};
  const Fields req_edit = {{"account", acct}, {"id", req}, {"type_id", "2"}, {"label", "DDs"}};
  const Fields off_add = {{"account", acct}, {"name", "Bonus"}};
  const Fields off_posted = {{"account", acct}, {"id", off}, {"posted_on", "2024-05-01"}};
  const Fields off_edit = {{"account", acct}, {"id", off}, {"name", "Bonus"}};
  const Fields dd_add = {{"account", acct}, {"source", "Payroll"}};
  const Fields dd_off = {{"account", acct}, {"id", dd}, {"on", "2024-05-01"}};
  const Fields dd_edit = {{"account", acct}, {"id", dd}, {"source", "Payroll"}};
  const Fields tx_add = {{"account", acct}, {"happened_on", "2024-05-01"}, {"kind", "fee"}, {"amount", "5"}};
  // The titles of the three pages that ask for a missing date instead of showing the common
  // not-saved page.
  const std::string not_done = "<title>Requirement not done &middot; Varnholt</title>";
  const std::string not_posted = "<title>Offer not posted &middot; Varnholt</title>";
  const std::string not_off = "<title>Deposit not turned off &middot; Varnholt</title>";
  // Each group's cases run in the action's order, and a case failing two checks shows which comes
  // first. For example, "req done: no date, no id" gets the missing-date page, not the redirect
  // for a missing id. A missing id is a 303 to /accounts for done, reopen, posted, off and edit,
  // but back to the account for delete. An add without a required field also goes back to the
  // account, while a missing account goes to /accounts. Ledger kinds match exactly, so "Fee",
  // "fees" and "feefee" are all refused.
  const Case cases[] = {
      // Requirements: the add action checks the dates before the amount.
      {"req add: no token", "/req/new", "account=" + acct + "&type_id=2&label=x", 403, kExpired},
      {"req add: long label", "/req/new", form(req_add, {{"label", kShort}, {"starts_on", "x"}}), 400,
       too_long("What")},
      {"req add: no start day", "/req/new", form(req_add, {{"starts_on", "2024-02-30"}, {"amount", "x"}}), 400,
       kBadDate},
      {"req add: long start", "/req/new", form(req_add, {{"starts_on", kShort}}), 400, too_long("Starts on")},
      {"req add: no due day", "/req/new", form(req_add, {{"due_on", "2024-13-01"}, {"notes", kLong}}), 400,
       kBadDate},
      {"req add: long notes", "/req/new", form(req_add, {{"notes", kLong}, {"amount", "x"}}), 400, too_long("Notes")},
      {"req add: bad amount", "/req/new", form(req_add, {{"amount", "1.234"}, {"type_id", "0"}}), 400, kBadAmount},
      {"req add: no type", "/req/new", form(req_add, {{"type_id", "0"}}), 303, back()},
      {"req add: no label", "/req/new", form(req_add, {{"label", ""}}), 303, back()},
      {"req add: no account", "/req/new", form(req_add, {{"account", ""}}), 303, "/accounts"},
      {"req done: no token", "/req/done", "account=" + acct + "&id=" + req + "&on=2024-05-01", 403, kExpired},
      {"req done: no date, no id", "/req/done", form(req_done, {{"on", ""}, {"id", "0"}}), 400, not_done},
      {"req done: no such day", "/req/done", form(req_done, {{"on", "2024-02-30"}}), 400,
       "<p class=foot><a class=button href=/account?id=" + acct + ">Back to the account</a></p>"},
      {"req done: long date", "/req/done", form(req_done, {{"on", kShort}}), 400, too_long("Date")},
      {"req done: no id", "/req/done", form(req_done, {{"id", "0"}}), 303, "/accounts"},
      {"req reopen: no token", "/req/reopen", "account=" + acct + "&id=" + req, 403, kExpired},
      {"req reopen: no id", "/req/reopen", form({{"account", acct}}), 303, "/accounts"},
      {"req delete: no token", "/req/delete", "account=" + acct + "&id=" + req, 403, kExpired},
      {"req delete: no id", "/req/delete", form({{"account", acct}, {"id", "x"}}), 303, back()},
      // The edit action checks the amount before the dates.
      {"req edit: no token", "/req/edit", "account=" + acct + "&id=" + req, 403, kExpired},
      {"req edit: long label", "/req/edit", form(req_edit, {{"label", kShort}, {"amount", "x"}}), 400,
       too_long("What")},
      {"req edit: bad amount", "/req/edit", form(req_edit, {{"amount", "x"}, {"starts_on", "2024-02-30"}}), 400,
       kBadAmount},
      {"req edit: no start day", "/req/edit", form(req_edit, {{"starts_on", "2024-02-30"}, {"notes", kLong}}), 400,
       kBadDate},
      {"req edit: long due", "/req/edit", form(req_edit, {{"due_on", kShort}}), 400, too_long("Due on")},
      {"req edit: long notes", "/req/edit", form(req_edit, {{"notes", kLong}}), 400, too_long("Notes")},
      {"req edit: no id", "/req/edit", form(req_edit, {{"id", "0"}}), 303, "/accounts"},
      // Offers: the add action checks the date before the money, the edit action the money first.
      {"offer add: no token", "/offer/new", "account=" + acct + "&name=x", 403, kExpired},
      {"offer add: long name", "/offer/new", form(off_add, {{"name", kShort}, {"expected_by", "x"}}), 400,
       too_long("Offer")},
      {"offer add: long kind", "/offer/new", form(off_add, {{"reward_kind", kShort}}), 400, too_long("Kind")},
      {"offer add: no such day", "/offer/new", form(off_add, {{"expected_by", "2024-02-30"}, {"reward", "x"}}), 400,
       kBadDate},
      {"offer add: long terms", "/offer/new", form(off_add, {{"terms", kLong}, {"reward", "x"}}), 400,
       too_long("Terms")},
      {"offer add: bad reward", "/offer/new", form(off_add, {{"reward", "9,00"}, {"name", ""}}), 400, kBadAmount},
      {"offer add: no name", "/offer/new", form(off_add, {{"name", ""}}), 303, back()},
      {"offer posted: no token", "/offer/posted", "account=" + acct + "&id=" + off, 403, kExpired},
      {"offer posted: no such day", "/offer/posted", form(off_posted, {{"posted_on", "2024-02-30"}, {"amount", "x"}}),
       400, kBadDate},
      {"offer posted: long date", "/offer/posted", form(off_posted, {{"posted_on", kShort}}), 400, too_long("Date")},
      {"offer posted: no date, bad amount", "/offer/posted", form(off_posted, {{"posted_on", ""}, {"amount", "x"}}),
       400, kBadAmount},
      {"offer posted: no date, no id", "/offer/posted", form(off_posted, {{"posted_on", ""}, {"id", "0"}}), 400,
       not_posted},
      {"offer posted: no id", "/offer/posted", form(off_posted, {{"id", "0"}}), 303, "/accounts"},
      {"offer delete: no id", "/offer/delete", form({{"account", acct}}), 303, back()},
      {"offer edit: bad reward", "/offer/edit", form(off_edit, {{"reward", "x"}, {"expected_by", "2024-02-30"}}),
       400, kBadAmount},
      {"offer edit: long terms", "/offer/edit", form(off_edit, {{"terms", kLong}, {"expected_by", "x"}}), 400,
       too_long("Terms")},
      {"offer edit: no such day", "/offer/edit", form(off_edit, {{"expected_by", "2024-02-30"}, {"status", kShort}}),
       400, kBadDate},
      {"offer edit: long status", "/offer/edit", form(off_edit, {{"status", kShort}}), 400, too_long("Status")},
      {"offer edit: no id", "/offer/edit", form(off_edit, {{"id", ""}}), 303, "/accounts"},
      // Direct deposits: the add action checks the dates first, the edit action the amount first.
      {"dd add: no token", "/dd/new", "account=" + acct + "&source=x", 403, kExpired},
      {"dd add: long source", "/dd/new", form(dd_add, {{"source", kShort}, {"setup_on", "x"}}), 400,
       too_long("Source")},
      {"dd add: long cadence", "/dd/new", form(dd_add, {{"cadence", kShort}}), 400, too_long("Cadence")},
      {"dd add: no set-up day", "/dd/new", form(dd_add, {{"setup_on", "2024-02-30"}, {"amount", "x"}}), 400,
       kBadDate},
      {"dd add: no turn-off day", "/dd/new", form(dd_add, {{"turn_off_by", "soon"}, {"notes", kLong}}), 400,
       kBadDate},
      {"dd add: long notes", "/dd/new", form(dd_add, {{"notes", kLong}, {"amount", "x"}}), 400, too_long("Notes")},
      {"dd add: bad amount", "/dd/new", form(dd_add, {{"amount", "-5"}}), 400, kBadAmount},
      {"dd add: no source", "/dd/new", form(dd_add, {{"source", ""}}), 303, back()},
      {"dd off: no date", "/dd/off", form(dd_off, {{"on", ""}}), 400, not_off},
      {"dd off: long date", "/dd/off", form(dd_off, {{"on", kShort}}), 400, too_long("Date")},
      {"dd off: no id", "/dd/off", form(dd_off, {{"id", "0"}}), 303, "/accounts"},
      {"dd delete: no id", "/dd/delete", form({{"account", acct}}), 303, back()},
      {"dd edit: bad amount", "/dd/edit", form(dd_edit, {{"amount", "x"}, {"setup_on", "2024-02-30"}}), 400,
       kBadAmount},
      {"dd edit: no set-up day", "/dd/edit", form(dd_edit, {{"setup_on", "2024-02-30"}}), 400, kBadDate},
      {"dd edit: long turn-off", "/dd/edit", form(dd_edit, {{"turn_off_by", kShort}}), 400, too_long("Turn off by")},
      {"dd edit: long notes", "/dd/edit", form(dd_edit, {{"notes", kLong}}), 400, too_long("Notes")},
      {"dd edit: no id", "/dd/edit", form(dd_edit, {{"id", "0"}}), 303, "/accounts"},
      // Ledger: the date, then the kind, then the amount.
      {"tx add: no token", "/tx/new", "account=" + acct + "&happened_on=2024-05-01&kind=fee", 403, kExpired},
      {"tx add: bad everything", "/tx/new",
       form(tx_add, {{"happened_on", "2024-02-30"}, {"kind", "fees"}, {"amount", "x"}}), 400, kBadDate},
      {"tx add: Fee", "/tx/new", form(tx_add, {{"kind", "Fee"}, {"amount", "x"}}), 400, kBadKind},
      {"tx add: fees", "/tx/new", form(tx_add, {{"kind", "fees"}}), 400, kBadKind},
      {"tx add: a kind and more", "/tx/new", form(tx_add, {{"kind", "feefee"}}), 400, kBadKind},
      {"tx add: long memo", "/tx/new", form(tx_add, {{"memo", kShort}, {"amount", "x"}}), 400, too_long("Memo")},
      {"tx add: bad amount", "/tx/new", form(tx_add, {{"amount", "1.234"}}), 400, kBadAmount},
      {"tx add: no date", "/tx/new", form(tx_add, {{"happened_on", ""}}), 303, back()},
      {"tx add: no kind", "/tx/new", form(tx_add, {{"kind", ""}}), 303, back()},
      {"tx delete: no token", "/tx/delete", "account=" + acct + "&id=" + tx, 403, kExpired},
      {"tx delete: no id", "/tx/delete", form({{"account", acct}, {"id", "0"}}), 303, back()},
  };
  // The snapshot is taken after SetUp, so every case must leave all four tables as they were.
  const std::string before = records();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = post(c.path, c.body);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 303) {
      EXPECT_EQ(r.location(), c.shown);
      // A redirect has no page text to check.
      continue;
    }
    EXPECT_TRUE(has(r, c.shown)) << r.body;
    // rfind at 0 tests for a prefix. Only refusals worded in the msg paragraph come with the
    // not-saved title; the expired page and the missing-date pages have titles of their own.
    if (c.shown.rfind("<p class=msg>", 0) == 0) {
      EXPECT_TRUE(has(r, kNotSaved));
    }
  }
  EXPECT_EQ(records(), before);
  expect_nothing_logged();
}

// Each page is reached with no date. Turning off uses "2024-5-1", which lacks zero padding and is
// answered with the same missing-date page rather than as an invalid date.
TEST_F(AccountRecords, TheDatePagesSayWhatIsMissingAndLeadBackToTheAccount) {
  const struct {
    std::string path, body, title, sentence;
  } pages[] = {
      {"/req/done", "id=" + req, "Requirement not done", "Enter the date it was done: year, month and day."},
      {"/offer/posted", "id=" + off, "Offer not posted", "Enter the date it posted: year, month and day."},
      {"/dd/off", "id=" + dd + "&on=2024-5-1", "Deposit not turned off",
       "Enter the date it was turned off: year, month and day."},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.title);
    // The token and the account come first, then each page's id and any date.
    const Reply r = post(page.path, form({{"account", acct}}) + "&" + page.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(has(r, "<title>" + page.title + " &middot; Varnholt</title>"));
    EXPECT_TRUE(has(r, "<main><p class=msg>" + page.sentence + "</p><p class=foot><a class=button href=/account?id=" +
                           acct + ">Back to the account</a></p></main>"))
        << r.body;
    // The dashboard is the section marked.
    EXPECT_TRUE(has(r, "<a href=/dashboard aria-current=page>")) << r.body;
  }
}

TEST_F(AccountRecords, RequirementsAreAddedTickedOffReopenedEditedAndRemoved) {
  // "10+debits" is stored as "10 debits", the amount 1.5 as 150 cents, and "a%0Ab" with a line
  // break. starts_on is not posted and stays empty.
  Reply r = post("/req/new", form({{"account", acct}, {"type_id", "3"}, {"label", "10+debits"}, {"amount", "1.5"},
                                   {"count", "10"}, {"window", ""}, {"lead", ""}, {"due_on", "2024-06-30"},
                                   {"offer_id", off}, {"notes", "a%0Ab"}}));
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.location(), back());
  const std::string id = sql("SELECT max(id) FROM requirements");
  // An empty lead is 0, never the column's 14; an empty window is 0 too.
  EXPECT_EQ(sql("SELECT account_id, offer_id, type_id, label, target_cents, target_count, window_days, starts_on, "
                "due_on, lead_days, status, completed_on, notes, is_deleted FROM requirements WHERE id = " + id),
            acct + "|" + off + "|3|10 debits|150|10|0||2024-06-30|0|open||a\nb|0");
  EXPECT_TRUE(logged("requirement added to account " + acct));

  // Done takes the date, and a second done replaces it.
  EXPECT_EQ(post("/req/done", form({{"account", acct}, {"id", id}, {"on", "2024-05-01"}})).status, 303);
  EXPECT_EQ(post("/req/done", form({{"account", acct}, {"id", id}, {"on", "2024-05-02"}})).status, 303);
  EXPECT_EQ(sql("SELECT status, completed_on FROM requirements WHERE id = " + id), "done|2024-05-02");
  EXPECT_TRUE(logged("requirement completed, id " + id));

  // The edit writes what is posted and leaves the status alone; absent offer is unlinked.
  EXPECT_EQ(post("/req/edit", form({{"account", "0"}, {"id", id}, {"type_id", "4"}, {"label", ""}, {"lead", "7"}}))
                .location(),
            "/account?id=0");
  // Fields not posted (offer, amount, notes) are written as 0 or empty, and the posted empty label
  // is stored empty. status and completed_on keep the done state.
  EXPECT_EQ(sql("SELECT offer_id, type_id, label, target_cents, lead_days, status, completed_on, notes "
                "FROM requirements WHERE id = " + id),
            "0|4||0|7|done|2024-05-02|");
  EXPECT_TRUE(logged("req edited, id " + id));

  // Reopening clears completed_on along with the status.
  EXPECT_EQ(post("/req/reopen", form({{"account", acct}, {"id", id}})).status, 303);
  EXPECT_EQ(sql("SELECT status, completed_on FROM requirements WHERE id = " + id), "open|");
  EXPECT_TRUE(logged("requirement reopened, id " + id));
  EXPECT_EQ(post("/req/delete", form({{"account", acct}, {"id", id}})).status, 303);
  // Removal only sets is_deleted; the status is left as it was.
  EXPECT_EQ(sql("SELECT status, is_deleted FROM requirements WHERE id = " + id), "open|1");
  EXPECT_TRUE(logged("req removed, id " + id));

  // An id that names no requirement goes to the Accounts list, unwritten and unlogged;
  // a removal's write that ran but changed no row is still logged.
  EXPECT_EQ(post("/req/done", form({{"account", acct}, {"id", "999"}, {"on", "2024-05-01"}})).location(),
            "/accounts");
  EXPECT_FALSE(logged("requirement completed, id 999"));
  // Removing an unknown id still answers 303 and still logs.
  EXPECT_EQ(post("/req/delete", form({{"account", acct}, {"id", "999"}})).status, 303);
  EXPECT_TRUE(logged("req removed, id 999"));
}

TEST_F(AccountRecords, OffersAreRecordedPostedEditedAndRemoved) {
  // "%24300+bonus" is stored as "$300 bonus", and the reward of 300 as 30000 cents.
  Reply r = post("/offer/new", form({{"account", acct}, {"name", "%24300+bonus"}, {"reward", "300"},
                                     {"points", "5"}, {"expected_by", "2024-09-01"}, {"terms", "t"}}));
  EXPECT_EQ(r.location(), back());
  const std::string id = sql("SELECT max(id) FROM offers");
  // No bank field stores bank 0; an absent kind stays empty, never "cash".
  EXPECT_EQ(sql("SELECT account_id, institution_id, payout_n, payout_basis, open_by, code, name, reward_cents, "
                "reward_points, reward_kind, terms_summary, expected_by, posted_on, posted_cents, status, is_card, "
                "is_deleted FROM offers WHERE id = " + id),
            acct + "|0|0||||$300 bonus|30000|5||t|2024-09-01||0|open|0|0");
  EXPECT_TRUE(logged("offer added to account " + acct));

  // Posted with no amount stores 0 cents; posting again replaces both.
  EXPECT_EQ(post("/offer/posted", form({{"account", acct}, {"id", id}, {"posted_on", "2024-08-01"}})).status, 303);
  // The empty amount is stored as 0 cents, and the status becomes posted.
  EXPECT_EQ(sql("SELECT posted_on, posted_cents, status FROM offers WHERE id = " + id), "2024-08-01|0|posted");
  // Posting again replaces both the date and the amount, with 299.99 giving 29999.
  post("/offer/posted", form({{"account", acct}, {"id", id}, {"posted_on", "2024-08-02"}, {"amount", "299.99"}}));
  EXPECT_EQ(sql("SELECT posted_on, posted_cents, status FROM offers WHERE id = " + id), "2024-08-02|29999|posted");
  EXPECT_TRUE(logged("offer marked posted, id " + id));

  // The edit leaves the posting alone and writes any status word, the empty one too.
  EXPECT_EQ(post("/offer/edit", form({{"account", acct}, {"id", id}, {"name", ""}, {"status", ""}})).status, 303);
  EXPECT_EQ(sql("SELECT name, reward_cents, terms_summary, expected_by, posted_on, posted_cents, status FROM offers "
                "WHERE id = " + id),
            "|0|||2024-08-02|29999|");
  EXPECT_TRUE(logged("offer edited, id " + id));

  EXPECT_EQ(post("/offer/delete", form({{"account", acct}, {"id", id}})).status, 303);
  // Removal keeps the offer's account.
  EXPECT_EQ(sql("SELECT account_id, is_deleted FROM offers WHERE id = " + id), acct + "|1");
  EXPECT_TRUE(logged("offer removed, id " + id));
}

TEST_F(AccountRecords, DirectDepositsAreAddedTurnedOffEditedAndRemoved) {
  // Only source and cadence are posted, so the amount is 0, the dates are empty and the status is
  // active.
  Reply r = post("/dd/new", form({{"account", acct}, {"source", "Employer"}, {"cadence", "monthly"}}));
  EXPECT_EQ(r.location(), back());
  const std::string id = sql("SELECT max(id) FROM direct_deposits");
  EXPECT_EQ(sql("SELECT account_id, source, amount_cents, cadence, setup_on, turn_off_by, turned_off_on, status, "
                "notes, is_deleted FROM direct_deposits WHERE id = " + id),
            acct + "|Employer|0|monthly||||active||0");
  // The log names the account, not the new deposit.
  EXPECT_TRUE(logged("direct deposit added to account " + acct));

  // Turning off records the date and the off status, which the edit below keeps.
  EXPECT_EQ(post("/dd/off", form({{"account", acct}, {"id", id}, {"on", "2024-07-01"}})).status, 303);
  EXPECT_TRUE(logged("direct deposit turned off, id " + id));
  // An edit replaces its six columns and keeps the deposit off.
  EXPECT_EQ(post("/dd/edit", form({{"account", acct}, {"id", id}, {"source", ""}, {"amount", "1.5"},
                                   {"turn_off_by", "2024-08-01"}}))
                .status,
            303);
  // 1.5 is stored as 150, the empty source and the absent cadence are stored empty, and
  // turned_off_on stays 2024-07-01.
  EXPECT_EQ(sql("SELECT source, amount_cents, cadence, turn_off_by, turned_off_on, status FROM direct_deposits "
                "WHERE id = " + id),
            "|150||2024-08-01|2024-07-01|off");
  EXPECT_TRUE(logged("dd edited, id " + id));
  EXPECT_EQ(post("/dd/delete", form({{"account", acct}, {"id", id}})).status, 303);
  // Removal leaves the off status as it was.
  EXPECT_EQ(sql("SELECT status, is_deleted FROM direct_deposits WHERE id = " + id), "off|1");
  EXPECT_TRUE(logged("dd removed, id " + id));
}

TEST_F(AccountRecords, LedgerEntriesOfEveryKindMoveTheBalanceAndRemovalTakesThemOut) {
  run("DELETE FROM transactions");
  // The balance is the text between "Balance now <strong>" (20 characters) and the next '<', such
  // as "$100.00", or "none" when the page has no balance line.
  const auto balance = [&] {
    const std::string body = page("/account?id=" + acct).body;
    const size_t at = body.find("Balance now <strong>");
    return at == std::string::npos ? std::string("none") : body.substr(at + 20, body.find('<', at + 20) - at - 20);
  };
  // The opening 10000 cents, with no entries.
  EXPECT_EQ(balance(), "$100.00");
  // Each expected balance follows the previous one. Deposit, dd_received and interest add 50,
  // 25.50 and 0.50 to reach $176.00. Withdrawal and debit take away 20 and 6 to reach $150.00. A
  // fee with an empty amount is 0 and changes nothing.
  const struct {
    const char* kind;
    const char* amount;
    const char* after;
  } entries[] = {{"deposit", "50", "$150.00"},    {"dd_received", "25.5", "$175.50"}, {"interest", "0.5", "$176.00"},
                 {"withdrawal", "20", "$156.00"}, {"debit", "6", "$150.00"},         {"fee", "", "$150.00"}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.kind);
    EXPECT_EQ(post("/tx/new", form({{"account", acct}, {"happened_on", "2024-05-01"}, {"kind", e.kind},
                                    {"amount", e.amount}, {"memo", "m"}}))
                  .location(),
              back());
    EXPECT_EQ(balance(), e.after);
  }
  // Amounts are stored without a sign, so only the kind decides the direction. ORDER BY in the
  // subquery keeps the list in insertion order.
  EXPECT_EQ(sql("SELECT group_concat(kind || ':' || amount_cents, ' ') FROM (SELECT * FROM transactions ORDER BY id)"),
            "deposit:5000 dd_received:2550 interest:50 withdrawal:2000 debit:600 fee:0");
  EXPECT_TRUE(logged("ledger entry added to account " + acct));
  const std::string withdrawal = sql("SELECT id FROM transactions WHERE kind = 'withdrawal'");
  EXPECT_EQ(post("/tx/delete", form({{"account", acct}, {"id", withdrawal}})).status, 303);
  // Removing the 2000-cent withdrawal gives it back: 150.00 + 20.00 = 170.00.
  EXPECT_EQ(balance(), "$170.00");
  EXPECT_TRUE(logged("tx removed, id " + withdrawal));
}

// The edit pages show the row as stored, escaped, and answer only for a
// live row of the account the query names.
TEST_F(AccountRecords, EditPagesShowTheLiveRowOfTheirAccountOnly) {
  // The doubled quote is the SQL literal's escape, so the label stored is It's <5> & "more", and
  // the notes begin with a newline.
  run("UPDATE requirements SET label = 'It''s <5> & \"more\"', target_cents = 50000, target_count = 5, "
      "window_days = 90, starts_on = '2024-01-01', due_on = '2024-04-01', lead_days = 3, notes = char(10) || 'first', "
      "offer_id = " + off + " WHERE id = " + req);
  const Reply r = page("/req/edit?account=" + acct + "&id=" + req);
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(has(r, "<title>Edit requirement &middot; Varnholt</title>"));
  // The form carries the token, the id, the account and a fingerprint, whose value is not checked
  // here.
  EXPECT_TRUE(has(
      r, "<div class=card><form method=post action=/req/edit><input type=hidden name=csrf value=" + csrf_token() +
             "><input type=hidden name=id value=" + req + "><input type=hidden name=account value=" + acct +
             "><input type=hidden name=fingerprint value="))
      << r.body;
  EXPECT_TRUE(has(r, "><label>Type<select name=type_id required><option value=1>Minimum balance held</option>"
                     "<option value=2 selected>Direct deposits</option>"))
      << r.body;
  // The label comes out as entities in a single-quoted attribute, and 50000 cents as "500.00". The
  // notes gain an extra leading newline, since a browser drops the first newline after <textarea>.
  EXPECT_TRUE(has(r, "<label>What<input name=label required value='It&#39;s &lt;5&gt; &amp; &quot;more&quot;'></label>"
                     "<label>Amount each<input name=amount value='500.00'></label><label>How many<input name=count "
                     "inputmode=numeric value='5'></label><label>Window in days<input name=window inputmode=numeric "
                     "value='90'></label><label>Starts on"
                     "<input type=date name=starts_on value='2024-01-01'></label><label>Due on<input type=date "
                     "name=due_on value='2024-04-01'></label><label>Warn me this many days ahead<input name=lead "
                     "inputmode=numeric value='3'></label><label>Notes<textarea name=notes rows=2 "
                     "maxlength=4000>\n\nfirst</textarea></label><label>For which offer<select name=offer_id>"
                     "<option value=0>&mdash; not linked &mdash;</option><option value=" + off +
                     " selected>Bonus</option></select></label>"
                     "<button class=primary>Save</button> <a class=button href=/account?id=" + acct +
                     ">Cancel</a></form></div>"))
      << r.body;

  // Each stored offer value comes back in its own field, with 90000 cents shown as "900.00".
  run("UPDATE offers SET reward_cents = 90000, reward_points = 7, reward_kind = 'cash', terms_summary = 'T', "
      "expected_by = '2024-09-01', status = 'denied', notes = 'N' WHERE id = " + off);
  const Reply offer_edit = page("/offer/edit?account=" + acct + "&id=" + off);
  EXPECT_TRUE(has(offer_edit, "<input type=hidden name=account value=" + acct +
                                  "><input type=hidden name=fingerprint value="));
  EXPECT_TRUE(has(offer_edit,
                  "><label>Offer<input name=name required "
                  "value='Bonus'></label><label>Cash reward<input name=reward value='900.00'></label><label>Points"
                  "<input name=points inputmode=numeric value='7'></label><label>Kind<input name=reward_kind "
                  "value='cash'></label>"
                  "<label>Terms<textarea name=terms rows=2 maxlength=4000>T</textarea></label><label>Expected by"
                  "<input type=date name=expected_by value='2024-09-01'></label><label>Status<input name=status "
                  "value='denied'></label><label>Notes<textarea name=notes rows=2 maxlength=4000>N</textarea>"
                  "</label><button class=primary>Save</button>"));

  // 150 cents shows as "1.50", and the unset setup_on as an empty value.
  run("UPDATE direct_deposits SET amount_cents = 150, cadence = 'biweekly', turn_off_by = '2024-03-01', "
      "status = 'off', turned_off_on = '2024-02-01' WHERE id = " + dd);
  const Reply deposit = page("/dd/edit?account=" + acct + "&id=" + dd);
  EXPECT_TRUE(has(deposit, "<title>Edit direct deposit &middot; Varnholt</title>"));
  EXPECT_TRUE(has(deposit, "<label>Source<input name=source required value='Payroll'></label><label>Amount each"
                           "<input name=amount value='1.50'></label><label>Cadence<input name=cadence "
                           "value='biweekly'></label><label>Set up on<input type=date name=setup_on value=''>"
                           "</label><label>Turn off by<input type=date name=turn_off_by value='2024-03-01'></label>"
                           "<label>Notes<textarea name=notes rows=2 maxlength=4000></textarea></label>"))
      << deposit.body;
  // The turned-off date has no field on this page.
  EXPECT_FALSE(has(deposit, "2024-02-01"));

  // Another account's row, a removed one, no id: back to the account the query names.
  const std::string other = account("Savings");
  run("UPDATE direct_deposits SET is_deleted = 1 WHERE id = " + dd);
  for (const std::string& target :
       {"/req/edit?account=" + other + "&id=" + req, "/offer/edit?account=" + other + "&id=" + off,
        "/dd/edit?account=" + acct + "&id=" + dd, "/req/edit?account=" + other, "/offer/edit?id=" + off}) {
    SCOPED_TRACE(target);
    const Reply gone = page(target);
    EXPECT_EQ(gone.status, 303);
    // The redirect goes to the account the query names. That is the other account when it is
    // named, this account when the query names it, and 0 when the query names none.
    EXPECT_EQ(gone.location(), "/account?id=" + (target.find(other) != std::string::npos ? other
                                                 : target.find("account=") != std::string::npos ? acct
                                                                                               : "0"));
  }
}

// A type or an offer that the select's list no longer holds stays selected
// on its own, so saving the page unchanged changes neither unseen: the type
// is kept, and the offer refused until another is chosen (below).
TEST_F(AccountRecords, ARequirementsRemovedTypeAndOfferStaySelected) {
  // The requirement's type 2 and its offer are both removed after being linked.
  run("UPDATE requirements SET offer_id = " + off + " WHERE id = " + req +
      "; UPDATE req_types SET is_deleted = 1 WHERE id = 2; UPDATE offers SET is_deleted = 1 WHERE id = " + off);
  const Reply r = page("/req/edit?account=" + acct + "&id=" + req);
  ASSERT_EQ(r.status, 200);
  // The removed type heads the list, selected, ahead of the listed types starting at 1.
  EXPECT_TRUE(has(r, "<select name=type_id required><option value=2 selected>Direct deposits</option><option "
                     "value=1>Minimum balance held</option><option value=3>"))
      << r.body;
  // The removed offer appears only as a placeholder option, selected.
  EXPECT_TRUE(has(r, "<select name=offer_id><option value=0>&mdash; not linked &mdash;</option><option value=" + off +
                         " selected>&mdash; an offer no longer listed &mdash;</option></select>"))
      << r.body;
  // One " selected" per select.
  size_t selected = 0;
  // Every " selected" on the page is counted; two means no option beside the kept ones is
  // selected.
  for (size_t at = r.body.find(" selected"); at != std::string::npos; at = r.body.find(" selected", at + 1))
    ++selected;
  EXPECT_EQ(selected, 2u);
}

// What a browser posts when the page's form of that action is saved as shown:
// each named input's value, each select's selected option (else its first),
// each textarea's text, entities decoded and every value URL-encoded; empty
// when the page holds no such form.
std::string form_as_shown(const std::string& body, const std::string& action) {
  // The form is found by its exact opening tag. A page showing a notice in its place has none,
  // which gives the empty answer.
  const size_t open = body.find("<form method=post action=" + action + ">");
  if (open == std::string::npos) return "";
  const std::string form = body.substr(open, body.find("</form>", open) - open);
  // &amp; is decoded last, so "&amp;lt;" gives "&lt;", not "<".
  const auto decoded = [](std::string text) {
    const std::pair<std::string, std::string> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, byte] : entities) {
      for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
        text.replace(at, entity.size(), byte);
    }
    return text;
  };
  // Every byte but a letter or digit is percent-encoded in upper-case hex, a space too: '&' is
  // 0x26 and gives "%26". Passing unsigned char to isalnum keeps bytes above 127 defined.
  const auto encoded = [](const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
      if (std::isalnum(c) != 0) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    return out;
  };
  std::string posted;
  // The token comes through as the form's hidden csrf input, like any other field.
  const auto field = [&](const std::string& name, const std::string& value) {
    posted += (posted.empty() ? "" : "&") + name + "=" + encoded(decoded(value));
  };
  // The bare value pattern reads the unquoted values of hidden inputs. The select pattern is lazy,
  // so each match ends at its own </select>. The textarea pattern drops one leading newline, as a
  // browser does, and reads up to the next '<', which escaped text never holds.
  const std::regex input(R"(<input ([^>]*)>)"), named(R"(name=(\w+))"), quoted(R"(value='([^']*)')"),
      bare(R"(value=([^ '>]+))"), select(R"(<select name=(\w+)[^>]*>(.*?)</select>)"),
      chosen(R"(<option value=(\w+) selected>)"), first(R"(<option value=(\w+)>)"),
      textarea(R"(<textarea name=(\w+)[^>]*>\n?([^<]*)</textarea>)");
  std::smatch m, n, v;
  // Inputs without a name are skipped, and a named input without a value posts empty. The Save
  // button is a button element and posts nothing.
  for (auto at = form.cbegin(); std::regex_search(at, form.cend(), m, input); at = m.suffix().first) {
    const std::string attributes = m[1];
    if (!std::regex_search(attributes, n, named)) continue;
    const bool has_value = std::regex_search(attributes, v, quoted) || std::regex_search(attributes, v, bare);
    field(n[1], has_value ? std::string(v[1]) : "");
  }
  // A select posts its selected option, or else its first, as a browser does when none is marked.
  for (auto at = form.cbegin(); std::regex_search(at, form.cend(), m, select); at = m.suffix().first) {
    const std::string options = m[2];
    if (std::regex_search(options, v, chosen) || std::regex_search(options, v, first)) field(m[1], v[1]);
  }
  // Fields come out grouped as inputs, then selects, then textareas, not in page order; the action
  // reads them by name.
  for (auto at = form.cbegin(); std::regex_search(at, form.cend(), m, textarea); at = m.suffix().first)
    field(m[1], m[2]);
  return posted;
}

// The edit page shows the requirement's offer or, when the statement with
// the offer columns cannot be read, the notice in place of the form: a form
// without its offer would unlink the requirement when saved unchanged.
// Either way, saving what the page shows leaves every stored byte as it was.
TEST_F(AccountRecords, TheRequirementEditPageSavedUnchangedKeepsEveryValueAndItsOffer) {
  // The stored values need escaping and include a leading newline, nonzero amounts and an offer,
  // so a round trip that altered any of them would change the row.
  run("UPDATE requirements SET offer_id = " + off + ", label = 'It''s <5> & \"more\"', target_cents = 50000, "
      "target_count = 5, window_days = 90, starts_on = '2024-01-01', due_on = '2024-04-01', lead_days = 3, "
      "notes = char(10) || 'first & <last>' WHERE id = " + req);
  const std::string row = "SELECT * FROM requirements WHERE id = " + req;
  const std::string stored = sql(row);
  // The readable pass runs first, since the rename in the second pass is not undone within the
  // test.
  for (const bool offers_readable : {true, false}) {
    SCOPED_TRACE(offers_readable ? "with its offer" : "without the offer columns");
    // The offer columns come from the offers table: without it that statement
    // fails (the engine's older rename leaves the views that read it naming it).
    if (!offers_readable) run("PRAGMA legacy_alter_table = ON; ALTER TABLE offers RENAME TO offers_away");
    const Reply r = page("/req/edit?account=" + acct + "&id=" + req);
    ASSERT_EQ(r.status, 200);
    // With the offers readable the form is there; without them the page has no form, only the
    // notice.
    const std::string posted = form_as_shown(r.body, "/req/edit");
    EXPECT_EQ(posted.empty(), !offers_readable);
    EXPECT_EQ(has(r, "This list could not be read"), !offers_readable) << r.body;
    if (!offers_readable) {
      EXPECT_TRUE(has(r, "<p class=foot><a class=button href=/account?id=" + acct + ">Back to the account</a></p>"));
      continue;
    }
    EXPECT_TRUE(has(r, "<option value=" + off + " selected>")) << r.body;
    // Posting exactly what was shown changes no stored byte, and is still logged as an edit.
    EXPECT_EQ(post("/req/edit", posted).location(), back());
    EXPECT_TRUE(logged("req edited, id " + req));
    EXPECT_EQ(sql(row), stored);
  }
  // The page shown without its offers wrote nothing either.
  EXPECT_EQ(sql(row), stored);
}

// A requirement linked to an offer removed since: its edit page saved as
// shown names that offer, and is refused with nothing written; once the user
// chooses no offer, the save goes through.
TEST_F(AccountRecords, ARequirementWhoseOfferWasRemovedIsSavedOnlyOnceAnotherIsChosen) {
  // The requirement is linked to the offer, and the offer is then removed.
  run("UPDATE requirements SET offer_id = " + off + " WHERE id = " + req + "; UPDATE offers SET is_deleted = 1 WHERE id = " +
      off);
  const std::string row = "SELECT * FROM requirements WHERE id = " + req;
  const std::string stored = sql(row);
  const std::string posted = form_as_shown(page("/req/edit?account=" + acct + "&id=" + req).body, "/req/edit");
  // The placeholder option keeps the removed offer selected, so the form as shown posts its id.
  ASSERT_NE(posted.find("&offer_id=" + off), std::string::npos) << posted;
  const Reply r = post("/req/edit", posted);
  EXPECT_EQ(r.status, 400);
  // The offer check refuses the removed offer even though it is the one already stored.
  EXPECT_TRUE(has(r, "<p class=msg>That offer is not one of this account&#39;s.</p>")) << r.body;
  EXPECT_EQ(sql(row), stored);
  EXPECT_FALSE(logged("req edited, id " + req));

  std::string unlinked = posted;
  // "&offer_id=" is 10 characters, so adding the id's length covers the whole pair. For an id of
  // "1", 11 characters are replaced by "&offer_id=0".
  unlinked.replace(posted.find("&offer_id=" + off), off.size() + 10, "&offer_id=0");
  EXPECT_EQ(post("/req/edit", unlinked).location(), back());
  EXPECT_EQ(sql("SELECT offer_id FROM requirements WHERE id = " + req), "0");
  EXPECT_TRUE(logged("req edited, id " + req));
}

// A requirement that is not there is no page to show, whether or not its
// offer could have been read: the answer goes back to the account the query
// names. Only a requirement that is there gets the notice in its form's place.
TEST_F(AccountRecords, TheRequirementEditPageForNoRequirementGoesBackToTheAccountEvenWhenTheOffersCannotBeRead) {
  // A second account and a removed requirement of this account supply the redirect cases.
  const std::string other = account("Savings");
  const std::string removed =
      insert("requirements", "account_id, type_id, label, is_deleted", acct + ", 2, 'Gone', 1");
  const struct {
    const char* what;
    std::string target;
    std::string back;  // the redirect's target; empty: the notice, 200
  } cases[] = {
      {"a requirement never recorded", "/req/edit?account=" + acct + "&id=9999", back()},
      {"a removed requirement", "/req/edit?account=" + acct + "&id=" + removed, back()},
      {"another account's requirement", "/req/edit?account=" + other + "&id=" + req, "/account?id=" + other},
      {"no id", "/req/edit?account=" + acct, back()},
      {"the account's own requirement", "/req/edit?account=" + acct + "&id=" + req, ""},
  };
  // The readable pass comes first here too, as the rename is not undone.
  for (const bool offers_readable : {true, false}) {
    // The offer columns come from the offers table: without it that statement
    // fails (the engine's older rename leaves the views that read it naming it).
    if (!offers_readable) run("PRAGMA legacy_alter_table = ON; ALTER TABLE offers RENAME TO offers_away");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (offers_readable ? ", with the offers" : ", without the offer columns"));
      const Reply r = page(c.target);
      // Only the account's own live requirement is shown: as a form when the offers are readable,
      // and as the notice with no form when they are not.
      if (c.back.empty()) {
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(has(r, "This list could not be read"), !offers_readable) << r.body;
        EXPECT_EQ(form_as_shown(r.body, "/req/edit").empty(), !offers_readable);
        continue;
      }
      EXPECT_EQ(r.status, 303);
      EXPECT_EQ(r.location(), c.back);
    }
  }
}

// A write the database refuses is answered with the refusal page, never as
// done, and logged as nothing.
TEST_F(AccountRecords, AWriteTheDatabaseRefusesIsNeverAnsweredOrLoggedAsDone) {
  // Each of the four tables refuses both inserts and updates, eight triggers in all. Removals set
  // is_deleted, so they are updates and are refused as well.
  for (const char* table : {"requirements", "offers", "direct_deposits", "transactions"}) {
    for (const char* when : {"INSERT", "UPDATE"}) {
      run(std::string("CREATE TRIGGER refuse_") + when + "_" + table + " BEFORE " + when + " ON " + table +
          " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
  }
  // These bodies pass every check; the token is added as each is posted.
  const std::string a = "account=" + acct;
  const std::pair<std::string, std::string> actions[] = {
      {"/req/new", a + "&type_id=2&label=x"},
      {"/req/done", a + "&id=" + req + "&on=2024-05-01"},
      {"/req/reopen", a + "&id=" + req},
      {"/req/delete", a + "&id=" + req},
      {"/req/edit", a + "&id=" + req + "&type_id=2&label=x"},
      {"/offer/new", a + "&name=x"},
      {"/offer/posted", a + "&id=" + off + "&posted_on=2024-05-01"},
      {"/offer/delete", a + "&id=" + off},
      {"/offer/edit", a + "&id=" + off + "&name=x"},
      {"/dd/new", a + "&source=x"},
      {"/dd/off", a + "&id=" + dd + "&on=2024-05-01"},
      {"/dd/delete", a + "&id=" + dd},
      {"/dd/edit", a + "&id=" + dd + "&source=x"},
      {"/tx/new", a + "&happened_on=2024-05-01&kind=fee"},
      {"/tx/delete", a + "&id=" + tx},
  };
  const std::string before = records();
  for (const auto& [path, fields] : actions) {
    SCOPED_TRACE(path);
    const Reply r = post(path, "csrf=" + csrf_token() + "&" + fields);
    // Every action, whether add, mark, remove or edit, answers 500 with the refusal paragraph.
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(has(r, kRefused)) << r.body;
  }
  // The four tables are unchanged, and none of the actions' texts was logged.
  EXPECT_EQ(records(), before);
  expect_nothing_logged();
}

}  // namespace
}  // namespace vh::test
