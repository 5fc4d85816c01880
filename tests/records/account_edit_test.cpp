// Closing, removing and editing an account, in process: the close action's
// date check, removal, the edit page's prefilled form, the edit action's
// validation order, the rules that keep the stored account and routing
// numbers, and a first write the database refuses, which logs nothing.
#include <gtest/gtest.h>

#include <string>

#include "records/record_pages_fixture.hpp"

namespace vh::test {
namespace {

// Every column the edit writes, and the two sealed numbers as stored.
constexpr char kAccountRow[] =
    "SELECT institution_id, entity_id, label, kind, opened_on, closed_on, status, opening_balance_cents,"
    " fee_min_balance_cents, monthly_fee_cents, safe_to_close_on, clawback_until, annual_fee_cents,"
    " statement_close_day, everyday, notes, is_deleted, account_number, routing_number FROM accounts WHERE id = 1";

// The edit form of account 1 filled in whole.
const Form kEdit = {
    {"id", "1"},           {"institution_id", "2"},   {"entity_id", "2"},     {"label", "Savings ...9"},
    {"kind", "savings"},   {"opened_on", "2024-03-02"}, {"closed_on", ""},    {"status", "open"},
    {"safe_on", "2024-09-02"}, {"clawback", "2024-12-31"}, {"opening", "25.50"}, {"fee_min", "100"},
    {"monthly", "4.5"},    {"annual_fee", "95.00"},   {"stmt_day", "17"},     {"everyday", "1"},
    {"notes", "Bonus of $300"}, {"account_number", ""}, {"routing_number", ""},
};

// Adds two helpers for account 1 on top of RecordPages: row() reads every edited column as one
// text, so a test can compare it before and after and show that nothing was written, and
// store_numbers() puts the two sealed numbers in place through the edit form itself.
class AccountEdit : public RecordPages {
 protected:
  // The columns come back joined by '|', with an empty field for a blank value, as in "2|2|Savings
  // ...9|...|Bonus of $300|0||" after a full save.
  std::string row() { return db().text(kAccountRow); }
  // Stores the two numbers through the edit form.
  void store_numbers(const std::string& account, const std::string& routing) {
    // kEdit with only the two number fields replaced, so every other column keeps the values the
    // whole-form save writes.
    ASSERT_EQ(post("/account/edit", with(with(kEdit, "account_number", account), "routing_number", routing)).status,
              303);
    // numbers(1) reads the pair back as "account|routing", so storing "111" and "222" must read
    // "111|222".
    ASSERT_EQ(numbers(1), account + "|" + routing);
    // Consumes the log lines this save made, so that a test's later new_log_lines() checks, some
    // of which expect "", see only its own actions.
    new_log_lines();
  }
};

TEST_F(AccountEdit, ClosingStoresTheDateAndOnlyARealDateCloses) {
  // A valid date closes the account: the status becomes "closed" and the answer sends the browser
  // back to that account's page.
  Reply r = post("/account/close", {{"id", "1"}, {"closed_on", "2024-06-30"}});
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.location(), "/account?id=1");
  EXPECT_EQ(db().text("SELECT status, closed_on FROM accounts WHERE id = 1"), "closed|2024-06-30");
  EXPECT_NE(new_log_lines().find("account closed, id 1"), std::string::npos);
  // Closing again stores the new date, before the opening date too.
  EXPECT_EQ(post("/account/close", {{"id", "1"}, {"closed_on", "2023-01-05"}}).status, 303);
  EXPECT_EQ(db().text("SELECT status, closed_on FROM accounts WHERE id = 1"), "closed|2023-01-05");
  // Consumes the second close's log lines so that the check after the post without an id, which
  // expects no new lines, is not thrown off by them.
  new_log_lines();

  // An empty date, an impossible day, a month without its leading zero, and nullptr, with which
  // with() leaves the field out altogether; each is refused with the same sentence.
  for (const char* date : {"", "2024-02-30", "2024-6-30", static_cast<const char*>(nullptr)}) {
    // SCOPED_TRACE needs text, so the missing field is traced under its own label.
    SCOPED_TRACE(date ? date : "no field");
    r = post("/account/close", with({{"id", "1"}, {"closed_on", ""}}, "closed_on", date));
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.body.find("<title>Account not closed &middot; Varnholt</title>"), std::string::npos);
    EXPECT_NE(r.body.find("<p class=msg>Enter the date it closed: year, month and day.</p><p class=foot><a "
                          "class=button href=/account?id=1>Back to the account</a></p>"),
              std::string::npos);
  }
  // 513 bytes is one past the 512 a label can hold; the too-long sentence answers even though the
  // text is no date either, so length is checked first.
  r = post("/account/close", {{"id", "1"}, {"closed_on", std::string(513, '2')}});
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find(too_long_sentence("Closed on")), std::string::npos);
  // Without an id nothing is written and the answer is the Accounts list.
  r = post("/account/close", {{"closed_on", "2024-07-01"}});
  EXPECT_EQ(r.location(), "/accounts");
  // The post without an id left the date stored by the second close.
  EXPECT_EQ(db().text("SELECT status, closed_on FROM accounts WHERE id = 1"), "closed|2023-01-05");
  EXPECT_EQ(new_log_lines(), "");
}

TEST_F(AccountEdit, RemovingMarksTheAccountRemovedAndItsEditPageGoesToTheList) {
  // Without an id the answer is the list and nothing is logged.
  EXPECT_EQ(post("/account/delete", {}).location(), "/accounts");
  EXPECT_EQ(new_log_lines(), "");
  const Reply r = post("/account/delete", {{"id", "1"}});
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.location(), "/accounts");
  // Removal sets is_deleted and leaves the row in place, label and all.
  EXPECT_EQ(db().text("SELECT is_deleted, label FROM accounts WHERE id = 1"), "1|Checking ...4471");
  EXPECT_NE(new_log_lines().find("account removed, id 1"), std::string::npos);
  // A removed account, id 0, no id at all and an id of no account all lead back to the list
  // instead of an edit page.
  for (const char* target : {"/account/edit?id=1", "/account/edit?id=0", "/account/edit", "/account/edit?id=9"}) {
    SCOPED_TRACE(target);
    const Reply edit = page(target);
    EXPECT_EQ(edit.status, 303);
    EXPECT_EQ(edit.location(), "/accounts");
  }
}

TEST_F(AccountEdit, TheEditPageShowsEveryStoredValueAndNeverTheNumbers) {
  // Numbers are stored first so the test can show they never reach the page.
  store_numbers("123456789", "021000021");
  // An apostrophe and markup in the label and notes test escaping, and a statement day of 0 tests
  // the empty field that 0 is shown as.
  db().run("UPDATE accounts SET label = 'It''s <A&B>', statement_close_day = 0, everyday = 0,"
           " notes = '<b>x</b>' WHERE id = 1");
  const Reply r = page("/account/edit?id=1");
  EXPECT_EQ(r.status, 200);
  const std::string& b = r.body;
  EXPECT_NE(b.find("<title>Edit account &middot; Varnholt</title>"), std::string::npos);
  // The label's apostrophe is escaped as &#39; inside the single-quoted attribute, amounts show
  // two decimals (the stored 10000 cents as '100.00'), the day of 0 shows as '', and both number
  // inputs are empty with a placeholder.
  for (const std::string part : {
           "<div class=card><form method=post action=/account/edit><input type=hidden name=csrf value=",
           "<input type=hidden name=id value=1><input type=hidden name=fingerprint value=",
           "><label>Bank<select name=institution_id required>"
           "<option value=1>First Bank</option><option value=2 selected>Second Bank</option></select></label>"
           "<label>Who<select name=entity_id required><option value=1>Ada</option>"
           "<option value=2 selected>Bo</option></select></label>"
           "<label>Label<input name=label required value='It&#39;s &lt;A&amp;B&gt;'></label>"
           "<label>Type<select id=acctype>",
           "<div class=row><label>Kind<input name=kind list=acckinds value='savings'></label>"
           "<label>Status<input name=status list=statuses value='open'></label></div>"
           "<datalist id=statuses><option value=open><option value=closed></datalist><datalist id=acckinds>",
           "<div class=row><label>Opened on<input type=date name=opened_on value='2024-03-02'></label>"
           "<label>Closed on<input type=date name=closed_on value=''></label></div>"
           "<div class='row bankonly'><label>Opening balance<input name=opening value='25.50'></label>"
           "<label>Keep at least<input name=fee_min value='100.00'></label>"
           "<label>Monthly fee<input name=monthly value='4.50'></label></div>"
           "<div class='row cardonly'><label>Annual fee<input name=annual_fee value='95.00'></label>"
           "<label>Statement closes on day<input name=stmt_day inputmode=numeric value=''></label></div>",
           "<div class='row bankonly'><label>Routing number<input name=routing_number autocomplete=off value='' "
           "placeholder='leave blank to keep'></label></div><label>Account number<input name=account_number "
           "maxlength=4096 autocomplete=off value='' placeholder='leave blank to keep'></label>"
           "<label class=check><input type=checkbox name=everyday value=1> Everyday account &mdash;",
           "<label>Notes<textarea name=notes rows=3>&lt;b&gt;x&lt;/b&gt;</textarea></label>"
           "<button class=primary>Save</button> <a class=button href=/account?id=1>Cancel</a></form></div>",
       }) {
    EXPECT_NE(b.find(part), std::string::npos) << part;
  }
  // Neither stored number appears anywhere on the page.
  EXPECT_EQ(b.find("123456789"), std::string::npos);
  EXPECT_EQ(b.find("021000021"), std::string::npos);
  // A statement day and the everyday flag, and notes that begin with a line
  // break, which the textarea would otherwise drop.
  db().run("UPDATE accounts SET statement_close_day = 17, everyday = 1, notes = char(13, 10) || 'after' WHERE id = 1");
  const std::string again = page("/account/edit?id=1").body;
  EXPECT_NE(again.find("<input name=stmt_day inputmode=numeric value='17'>"), std::string::npos);
  EXPECT_NE(again.find("<input type=checkbox name=everyday value=1 checked> Everyday"), std::string::npos);
  // An HTML parser drops one line break right after a textarea's opening tag, so the page writes
  // an extra "\n" there and the stored CR LF survives a save.
  EXPECT_NE(again.find("<textarea name=notes rows=3>\n\r\nafter</textarea>"), std::string::npos);
}

TEST_F(AccountEdit, AFullSaveWritesEveryFieldAsPosted) {
  // The status "Closed" is stored as posted, capital letter and all, while closed_on stays empty.
  const Reply r = post("/account/edit", with(kEdit, "status", "Closed"));
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.location(), "/account?id=1");
  // Amounts become cents: "25.50" is 2550, "100" is 10000, "4.5" is 450 and "95.00" is 9500; the
  // two numbers stay empty because kEdit leaves them blank and none were stored.
  EXPECT_EQ(row(), "2|2|Savings ...9|savings|2024-03-02||Closed|2550|10000|450|2024-09-02|2024-12-31|9500|17|1|"
                   "Bonus of $300|0||");
  EXPECT_NE(new_log_lines().find("account edited, id 1"), std::string::npos);
  // An unticked box, an empty statement day and a post without notes store 0, 0 and no notes.
  EXPECT_EQ(post("/account/edit", with(with(with(kEdit, "everyday", nullptr), "stmt_day", ""), "notes", nullptr)).status,
            303);
  EXPECT_EQ(db().text("SELECT everyday, statement_close_day, notes FROM accounts WHERE id = 1"), "0|0|");
  // 4,096 bytes of notes and a 512-byte label are the largest that fit.
  const std::string notes(4'096, 'n'), label(512, 'l');
  EXPECT_EQ(post("/account/edit", with(with(kEdit, "notes", notes), "label", label)).status, 303);
  EXPECT_EQ(db().text("SELECT length(notes), length(label) FROM accounts WHERE id = 1"), "4096|512");
}

TEST_F(AccountEdit, TheChecksRunInOrderAndTheFirstFailureWritesNothing) {
  // Each case also breaks every later check, so only the first one can answer.
  const std::string long_label(513, 'l'), long_notes(4'097, 'n'), long_number(513, '7');
  // Every check after the bank and person fails here: a long label, an impossible opening date, a
  // closing date, a safe date that is no date, a three-decimal amount and a day past 31; each case
  // mends just enough that one check is the first to fail.
  const Form all_bad_after_person = with(with(with(with(with(with(kEdit, "label", long_label), "opened_on", "2024-02-30"),
                                                         "closed_on", "2020-01-01"),
                                                    "safe_on", "someday"),
                                               "monthly", "1.234"),
                                          "stmt_day", "32");
  // Each case names what it breaks, the form, and the sentence the answer must hold.
  const struct {
    const char* what;
    Form form;
    std::string sentence;
  } cases[] = {
      {"a removed bank", with(with(all_bad_after_person, "institution_id", "3"), "entity_id", "3"), not_saved_sentence(6)},
      {"a bank that never was", with(all_bad_after_person, "institution_id", "99"), not_saved_sentence(6)},
      {"a removed person", with(all_bad_after_person, "entity_id", "3"), not_saved_sentence(7)},
      {"a label too long", all_bad_after_person, too_long_sentence("Label")},
      {"notes too long", with(with(all_bad_after_person, "label", "ok"), "notes", long_notes), too_long_sentence("Notes")},
      {"an account number too long", with(with(all_bad_after_person, "label", "ok"), "account_number", long_number),
       too_long_sentence("Account number")},
      {"an opening date", with(all_bad_after_person, "label", "ok"), not_saved_sentence(2)},
      {"a closing date", with(with(with(all_bad_after_person, "label", "ok"), "opened_on", ""), "closed_on", "2024-13-01"),
       not_saved_sentence(2)},
      {"closing before opening", with(with(all_bad_after_person, "label", "ok"), "opened_on", "2024-03-01"),
       not_saved_sentence(4)},
      {"a safe-to-close date", with(with(with(all_bad_after_person, "label", "ok"), "opened_on", ""), "closed_on", ""),
       not_saved_sentence(2)},
      {"a clawback date", with(with(with(with(kEdit, "clawback", "2024-04-31"), "monthly", "x"), "stmt_day", "40"),
                               "safe_on", ""),
       not_saved_sentence(2)},
      {"an amount", with(with(kEdit, "monthly", "1.234"), "stmt_day", "32"), not_saved_sentence(1)},
      {"a signed amount", with(kEdit, "opening", "-5"), not_saved_sentence(1)},
      {"an amount of digits past the largest, however many", with(kEdit, "annual_fee", std::string(513, '1')),
       "<p class=msg>Annual fee must be an amount no larger than $999,999,999.99.</p>"},
      {"a long text that is no amount", with(kEdit, "annual_fee", std::string(512, '1') + "x"), not_saved_sentence(1)},
      {"a statement day", with(kEdit, "stmt_day", "32"), not_saved_sentence(5)},
  };
  // The row is read once; every refused case must leave it unchanged, and none may log.
  const std::string before = row();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = post("/account/edit", c.form);
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.body.find("<title>Not saved &middot; Varnholt</title>"), std::string::npos);
    // On a miss, the page is printed from its main element onward, so the sentence that did answer
    // can be seen.
    EXPECT_NE(r.body.find(c.sentence), std::string::npos) << r.body.substr(r.body.find("<main"));
  }
  EXPECT_EQ(row(), before);
  EXPECT_EQ(new_log_lines(), "");
  // The limits themselves pass.
  EXPECT_EQ(post("/account/edit", with(with(kEdit, "stmt_day", "31"), "closed_on", "2024-03-02")).status, 303);
}

// A missing label, bank or person is no 400: the answer goes back to the account page unchanged,
// and a missing id goes to the list; a bank id of "0" counts as missing.
TEST_F(AccountEdit, AFormMissingItsLabelBankPersonOrIdGoesBackWithoutAChange) {
  const struct {
    const char* field;
    const char* value;
    const char* location;
  } cases[] = {{"label", "", "/account?id=1"},        {"label", nullptr, "/account?id=1"},
               {"institution_id", "0", "/account?id=1"}, {"entity_id", nullptr, "/account?id=1"},
               {"id", nullptr, "/accounts"}};
  // One row snapshot covers every case, since none of them may write.
  const std::string before = row();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const Reply r = post("/account/edit", with(kEdit, c.field, c.value));
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.location(), c.location);
  }
  EXPECT_EQ(row(), before);
  EXPECT_EQ(new_log_lines(), "");
}

TEST_F(AccountEdit, ABlankNumberKeepsItsStoredValue) {
  store_numbers("111", "222");
  // The stored texts are read raw, with a space between, to show how they are kept.
  const std::string sealed = db().text("SELECT account_number || ' ' || routing_number FROM accounts WHERE id = 1");
  // Both sealed texts begin with "v1:" instead of the digits typed.
  EXPECT_EQ(sealed.rfind("v1:", 0), 0u) << sealed;
  EXPECT_NE(sealed.find(" v1:"), std::string::npos) << sealed;
  // The cases run in order on one account, so each builds on the last: "333" with a blank routing
  // keeps "222", and then "444" with no account field keeps "333".
  const struct {
    const char* account;
    const char* routing;
    const char* stored;
  } cases[] = {
      {"", "", "111|222"},       {nullptr, nullptr, "111|222"}, {"333", "", "333|222"},
      {nullptr, "444", "333|444"}, {"555", "666", "555|666"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.account ? c.account : "-") + " " + (c.routing ? c.routing : "-"));
    // The raw sealed texts before each post, to tell an untouched value from one rewritten with
    // the same digits.
    const std::string stored_before =
        db().text("SELECT account_number || routing_number FROM accounts WHERE id = 1");
    EXPECT_EQ(post("/account/edit", with(with(kEdit, "account_number", c.account), "routing_number", c.routing)).status,
              303);
    EXPECT_EQ(numbers(1), c.stored);
    EXPECT_NE(new_log_lines().find("account edited, id 1"), std::string::npos);
    // Both left blank: the sealed texts are not even rewritten.
    const auto blank = [](const char* number) { return number == nullptr || *number == '\0'; };
    if (blank(c.account) && blank(c.routing)) {
      EXPECT_EQ(db().text("SELECT account_number || routing_number FROM accounts WHERE id = 1"), stored_before);
    }
  }
}

TEST_F(AccountEdit, ANumberTypedWhileTheStoredOnesCannotBeReadWritesNeither) {
  store_numbers("111", "222");
  const std::string sealed = db().text("SELECT account_number || routing_number FROM accounts WHERE id = 1");
  // Under another key the stored numbers cannot be read, and numbers(1) reports "unreadable".
  use_db_key(kOtherDbKey);
  EXPECT_EQ(numbers(1), "unreadable");
  for (const char* field : {"account_number", "routing_number"}) {
    SCOPED_TRACE(field);
    // The label is set to the field's name, so each pass shows its own save took effect.
    const Reply r = post("/account/edit", with(with(kEdit, field, "999"), "label", field));
    EXPECT_EQ(r.status, 303);
    // The rest of the form is saved; neither number is written.
    EXPECT_EQ(db().text("SELECT label FROM accounts WHERE id = 1"), field);
    // The raw sealed texts are byte for byte as before, though a new number was typed.
    EXPECT_EQ(db().text("SELECT account_number || routing_number FROM accounts WHERE id = 1"), sealed);
  }
  // Back on the key they were sealed with, the numbers read as stored.
  use_db_key(nullptr);
  EXPECT_EQ(numbers(1), "111|222");
}

TEST_F(AccountEdit, AWriteTheDatabaseRefusesIsNeitherLoggedNorAnsweredAsDone) {
  // Numbers are stored first so the check after the loop can show that no refused write touched
  // them.
  store_numbers("111", "222");
  const struct {
    const char* what;
    const char* trigger;  // what refuses the write
    std::string path;
    Form form;
  } cases[] = {
      {"close", "BEFORE UPDATE ON accounts", "/account/close", {{"id", "1"}, {"closed_on", "2024-06-30"}}},
      {"remove", "BEFORE UPDATE ON accounts", "/account/delete", {{"id", "1"}}},
      {"edit", "BEFORE UPDATE ON accounts", "/account/edit", kEdit},
      // The edit's later writes refused after its first: partly_saved_test.cpp.
  };
  // Each action in turn meets a refusal of its update; the account must stay open and not removed
  // after every one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused(c.trigger, c.path, c.form);
    EXPECT_EQ(db().text("SELECT status, is_deleted FROM accounts WHERE id = 1"), "open|0");
  }
  // The sealed numbers still read as stored after all three refusals.
  EXPECT_EQ(numbers(1), "111|222");
}

}  // namespace
}  // namespace vh::test
