// Every edit page against a save made since it was drawn, in process: each
// page carries the fingerprint of its record as it read it, and a save from
// a page drawn before another save changed the record (a field its form
// writes, a sealed value sealed again, the notes) is answered 409 and writes
// and logs nothing. A page drawn since the last change saves; a form without
// the fingerprint saves as it says; a record removed since the page was
// drawn goes where it went before; and the one-click actions, which carry no
// fingerprint, are never refused. Every column a save writes counts, each
// changed alone; a fingerprint field that is not the record's is never
// saved; and a record whose stored columns cannot be read is said to be so,
// by its edit page and by its save, which writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "records/record_pages_fixture.hpp"
#include "support/sql_catalog.hpp"

namespace vh::test {
namespace {

// One edit page: where it is drawn and where its form posts, its form as
// posted (the fingerprint aside), the field another tab saves anew, the
// sealed field it seals again with the value it holds (none when the record
// has none), its notes, the words of its refusal, where a save goes once the
// record is removed and the statement that removes it; then the record's
// table, the statement its fingerprint is read by, the writes its save runs
// and any column beyond them that makes the record another one.
struct EditPage {
  const char* what;
  std::string page, save;
  Form form;
  std::string field, sealed, notes;
  std::string title, noun, link;
  std::string removed_goes_to, remove;
  std::string table;
  uint64_t stored;
  std::vector<uint64_t> writes;
  std::vector<std::string> also;
};

const std::vector<EditPage>& edit_pages() {
  static const std::vector<EditPage> pages = {
      {"a person", "/entities/edit?id=1", "/entities/edit",
       {{"id", "1"}, {"name", "Ada"}, {"kind", "person"}, {"notes", ""}}, "name", "", "notes", "Person not saved",
       "person", "/entities/edit?id=1", "/entities", "UPDATE entities SET is_deleted = 1 WHERE id = 1", "entities",
       stmt::R83_a_person_as_its_edit_page_saves_it.index, {stmt::W52_edit_a_person.index}, {}},
      {"a bank", "/institutions/edit?id=1", "/institutions/edit",
       {{"id", "1"}, {"name", "First Bank"}, {"kind", "bank"}, {"notes", ""}}, "name", "", "notes",
       "Bank not saved", "bank", "/institutions/edit?id=1", "/institutions",
       "UPDATE institutions SET is_deleted = 1 WHERE id = 1", "institutions",
       stmt::R84_a_bank_as_its_edit_page_saves_it.index, {stmt::W55_edit_a_bank.index}, {}},
      {"an account", "/account/edit?id=1", "/account/edit",
       {{"id", "1"}, {"institution_id", "1"}, {"entity_id", "1"}, {"label", "Checking ...4471"}, {"kind", "checking"},
        {"opened_on", "2024-03-01"}, {"status", "open"}, {"opening", "500.00"}, {"notes", "Keep it"},
        {"account_number", ""}, {"routing_number", ""}},
       "label", "account_number", "notes", "Account not saved", "account", "/account/edit?id=1", "/accounts",
       "UPDATE accounts SET is_deleted = 1 WHERE id = 1", "accounts",
       stmt::R85_an_account_as_its_edit_page_saves_it.index,
       {stmt::W58_edit_an_account.index, stmt::W59_an_accounts_notes.index, stmt::W60_an_accounts_numbers.index},
       {}},
      {"a credential", "/cred/edit?account=1&id=1", "/cred/edit",
       {{"id", "1"}, {"account", "1"}, {"label", "Web"}, {"username", "ada"}, {"password", "Pw1"},
        {"secrets", "Rex"}, {"notes", "Reader"}},
       "label", "password", "notes", "Credential not saved", "credential", "/cred/edit?id=1&account=1", "/accounts",
       "UPDATE credentials SET is_deleted = 1 WHERE id = 1", "credentials",
       stmt::R86_a_credential_as_its_edit_page_saves_it.index, {stmt::W64_edit_a_credential.index}, {}},
      {"an offer on the account page", "/offer/edit?account=1&id=1", "/offer/edit",
       {{"account", "1"}, {"id", "1"}, {"name", "Bonus"}, {"reward", "300.00"}, {"status", "open"}, {"notes", ""}},
       "name", "", "notes", "Offer not saved", "offer", "/offer/edit?id=1&account=1", "/accounts",
       "UPDATE offers SET is_deleted = 1 WHERE id = 1", "offers",
       stmt::R87_an_offer_as_the_account_pages_offer_edit_saves_it.index, {stmt::W67_edit_an_offer.index},
       {"account_id"}},
      {"an offer on its own page", "/offers/edit?id=1", "/offers/edit",
       {{"id", "1"}, {"account_id", "1"}, {"name", "Bonus"}, {"reward", "300.00"}, {"status", "open"},
        {"notes", ""}},
       "name", "", "notes", "Offer not saved", "offer", "/offers/edit?id=1", "/offers",
       "UPDATE offers SET is_deleted = 1 WHERE id = 1", "offers",
       stmt::R88_an_offer_as_the_offer_edit_page_saves_it.index,
       {stmt::W67_edit_an_offer.index, stmt::W109_an_offers_card_flag.index, stmt::W106_an_offers_bank.index,
        stmt::W107_an_offers_payout_terms.index, stmt::W105_attach_or_detach_an_offer.index},
       {}},
      {"a requirement", "/req/edit?account=1&id=1", "/req/edit",
       {{"account", "1"}, {"id", "1"}, {"type_id", "1"}, {"label", "Hold"}, {"notes", ""}, {"offer_id", "0"}},
       "label", "", "notes", "Requirement not saved", "requirement", "/req/edit?id=1&account=1", "/accounts",
       "UPDATE requirements SET is_deleted = 1 WHERE id = 1", "requirements",
       stmt::R89_a_requirement_as_its_edit_page_saves_it.index, {stmt::W76_edit_a_requirement.index}, {}},
      {"a direct deposit", "/dd/edit?account=1&id=1", "/dd/edit",
       {{"account", "1"}, {"id", "1"}, {"source", "Payroll"}, {"notes", ""}}, "source", "", "notes",
       "Direct deposit not saved", "direct deposit", "/dd/edit?id=1&account=1", "/accounts",
       "UPDATE direct_deposits SET is_deleted = 1 WHERE id = 1", "direct_deposits",
       stmt::R90_a_direct_deposit_as_its_edit_page_saves_it.index, {stmt::W83_edit_a_direct_deposit.index}, {}},
      {"a requirement type", "/types/req/edit?id=1", "/types/req/edit",
       {{"id", "1"}, {"name", "Minimum balance held"}, {"description", "Keep $X."}, {"uses_amount", "1"},
        {"sort_order", "10"}},
       "name", "", "description", "Type not saved", "requirement type", "/types/req/edit?id=1", "/types",
       "UPDATE req_types SET is_deleted = 1 WHERE id = 1", "req_types",
       stmt::R91_a_requirement_type_as_its_edit_page_saves_it.index, {stmt::W73_edit_a_requirement_type.index},
       {}},
  };
  return pages;
}

// The columns an UPDATE of the write catalog sets, in its order: each name
// before a " = " between "SET" and "WHERE".
std::vector<std::string> columns_set(uint64_t write, const std::string& table) {
  const std::string& sql = vh::testing::write_catalog().at(write);
  const std::string head = "UPDATE " + table + " SET ";
  EXPECT_EQ(sql.find(head), 0u) << sql;
  const size_t from = sql.find(" SET ") + 5, to = sql.find(" WHERE ");
  std::vector<std::string> columns;
  for (size_t at = from; at < to;) {
    const size_t equals = sql.find(" = ", at);
    std::string name = sql.substr(at, equals - at);
    name.erase(0, name.find_first_not_of(" \n"));
    columns.push_back(name);
    const size_t comma = sql.find(',', equals);
    at = comma < to ? comma + 1 : to;
  }
  return columns;
}

constexpr char kTables[] =
    "entities institutions accounts credentials offers requirements direct_deposits req_types";

class DrawnRecords : public RecordPages {
 protected:
  void SetUp() override {
    RecordPages::SetUp();
    db().run("INSERT INTO offers (id, account_id, institution_id, name, reward_cents, status) "
             "VALUES (1, 1, 1, 'Bonus', 30000, 'open');"
             "INSERT INTO requirements (id, account_id, type_id, label, due_on) VALUES (1, 1, 1, 'Hold', '2030-01-01');"
             "INSERT INTO direct_deposits (id, account_id, source, turn_off_by)"
             " VALUES (1, 1, 'Payroll', '2030-01-01')");
    // The credential's values and the account's numbers are sealed, so they
    // go in through the forms.
    ASSERT_EQ(post("/cred/new", {{"account", "1"}, {"label", "Web"}, {"username", "ada"}, {"password", "Pw1"},
                                 {"secrets", "Rex"}, {"notes", "Reader"}})
                  .status,
              303);
    ASSERT_EQ(post("/account/edit", with(edit_pages()[2].form, "account_number", "000123456789")).status, 303);
    new_log_lines();
  }

  // The fingerprint the page carries as drawn now.
  std::string drawn(const EditPage& e) {
    constexpr std::string_view kField = "<input type=hidden name=fingerprint value=";
    const Reply r = page(e.page);
    EXPECT_EQ(r.status, 200) << e.page;
    const size_t at = r.body.find(kField);
    if (at == std::string::npos) return "none";
    const size_t from = at + kField.size();
    return r.body.substr(from, r.body.find('>', from) - from);
  }
  // The page's form with the field set and, unless empty, the fingerprint.
  Reply save(const EditPage& e, const std::string& field, const std::string& value,
             const std::string& fingerprint) {
    Form form = with(e.form, field, value);
    if (!fingerprint.empty()) form = with(form, "fingerprint", fingerprint);
    return post(e.save, form);
  }
  // The stored value of the sealed field, as the form shows it.
  std::string sealed_value(const EditPage& e) {
    return e.sealed == "password" ? "Pw1" : "000123456789";
  }
  std::string rows() const {
    std::string all;
    std::string tables = kTables;
    for (size_t at = 0; at < tables.size();) {
      const size_t end = std::min(tables.find(' ', at), tables.size());
      all += db().text("SELECT * FROM " + tables.substr(at, end - at)) + "/";
      at = end + 1;
    }
    return all;
  }
  void expect_changed_page(const EditPage& e, const Reply& r) {
    EXPECT_EQ(r.status, 409);
    EXPECT_TRUE(r.body.find("<title>" + e.title + " &middot; Varnholt</title>") != std::string::npos) << r.body;
    EXPECT_TRUE(r.body.find("<p class=msg>Since this page was loaded, the " + e.noun +
                            " was changed, in another tab or window or by an earlier save from this page, so "
                            "nothing was saved. Open it again and make the change there.</p>") != std::string::npos)
        << r.body;
    EXPECT_TRUE(r.body.find("<a class=button href=" + e.link + ">Edit the " + e.noun + "</a>") != std::string::npos)
        << r.body;
  }
};

TEST_F(DrawnRecords, ASaveFromAPageDrawnBeforeTheRecordChangedWritesNothing) {
  for (const EditPage& e : edit_pages()) {
    SCOPED_TRACE(e.what);
    // Unchanged since it was drawn: saved, and the page drawn again shows another fingerprint.
    const std::string first = drawn(e);
    ASSERT_EQ(first.size(), 64u) << first;
    EXPECT_EQ(drawn(e), first);
    const Reply saved = save(e, e.field, "Saved from its page", first);
    EXPECT_EQ(saved.status, 303);
    EXPECT_NE(new_log_lines(), "");
    EXPECT_NE(drawn(e), first);

    // Changed by another save since it was drawn: refused, nothing written or logged.
    struct Change {
      const char* what;
      std::string field, value;
    };
    std::vector<Change> changes = {{"a field its form writes", e.field, "Saved in another tab"},
                                   {"its notes", e.notes, "Noted in another tab"}};
    if (!e.sealed.empty()) changes.push_back({"a sealed value sealed again", e.sealed, sealed_value(e)});
    for (const Change& c : changes) {
      SCOPED_TRACE(c.what);
      const std::string older = drawn(e);
      ASSERT_EQ(save(e, c.field, c.value, drawn(e)).status, 303);
      new_log_lines();
      const std::string before = rows();
      expect_changed_page(e, save(e, e.field, "From the older tab", older));
      EXPECT_EQ(rows(), before);
      EXPECT_EQ(new_log_lines(), "");
      // Nor a fingerprint that is no record's at all.
      expect_changed_page(e, save(e, e.field, "From the older tab", std::string(64, '0')));
      EXPECT_EQ(rows(), before);
    }

    // Without the field the form is not compared: saved as it says.
    const std::string before = rows();
    EXPECT_EQ(save(e, e.field, "Saved without a fingerprint", "").status, 303);
    EXPECT_NE(rows(), before);
    EXPECT_NE(new_log_lines(), "");
  }
}

// The cells are taken each with its length: two records whose texts differ
// only in where one ends and the next begins have fingerprints of their own,
// and the same texts give the same fingerprint.
TEST_F(DrawnRecords, CellsThatJoinToTheSameBytesStillDiffer) {
  db().run("UPDATE entities SET name = 'ab', kind = 'c', notes = '' WHERE id = 1;"
           "UPDATE entities SET name = 'a', kind = 'bc', notes = '' WHERE id = 2");
  EditPage second = edit_pages()[0];
  second.page = "/entities/edit?id=2";
  const std::string first = drawn(edit_pages()[0]);
  ASSERT_EQ(first.size(), 64u);
  EXPECT_NE(drawn(second), first);
  db().run("UPDATE entities SET name = 'ab', kind = 'c' WHERE id = 2");
  EXPECT_EQ(drawn(second), first);
}

TEST_F(DrawnRecords, ARecordRemovedSinceThePageWasDrawnGoesWhereItWentBefore) {
  for (const EditPage& e : edit_pages()) {
    SCOPED_TRACE(e.what);
    const std::string older = drawn(e);
    db().run(e.remove);
    const std::string before = rows();
    const Reply r = save(e, e.field, "After the removal", older);
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.location(), e.removed_goes_to);
    // A removed record of an account, or a removed offer, is not written;
    // a removed person, bank or type is saved as before, its name, kind or
    // notes unchanged since the page was drawn.
    if (e.removed_goes_to == "/accounts" || e.removed_goes_to == "/offers") {
      EXPECT_EQ(rows(), before);
      EXPECT_EQ(new_log_lines(), "");
    } else {
      EXPECT_NE(rows(), before);
    }
    db().run(std::string(e.remove).replace(e.remove.find("= 1"), 3, "= 0"));
    new_log_lines();
  }
}

TEST_F(DrawnRecords, TheOneClickActionsAreNotRefusedForAChangeElsewhere) {
  // Every edit page was drawn, then each record was changed in another tab.
  std::vector<std::string> older;
  for (const EditPage& e : edit_pages()) older.push_back(drawn(e));
  for (const EditPage& e : edit_pages()) ASSERT_EQ(save(e, e.notes, "Changed elsewhere", drawn(e)).status, 303);
  const struct {
    std::string path;
    Form form;
    std::string stored;  // what the action writes, once it did
  } actions[] = {
      {"/req/done", {{"account", "1"}, {"id", "1"}, {"on", "2024-05-01"}},
       "SELECT status || ' ' || completed_on FROM requirements WHERE id = 1"},
      {"/req/reopen", {{"account", "1"}, {"id", "1"}}, "SELECT status FROM requirements WHERE id = 1"},
      {"/offer/posted", {{"account", "1"}, {"id", "1"}, {"posted_on", "2024-05-02"}, {"amount", "300"}},
       "SELECT posted_on || ' ' || status FROM offers WHERE id = 1"},
      {"/dd/off", {{"account", "1"}, {"id", "1"}, {"on", "2024-05-03"}},
       "SELECT status || ' ' || turned_off_on FROM direct_deposits WHERE id = 1"},
      {"/account/close", {{"id", "1"}, {"closed_on", "2024-05-04"}},
       "SELECT status || ' ' || closed_on FROM accounts WHERE id = 1"},
      {"/cred/delete", {{"account", "1"}, {"id", "1"}}, "SELECT is_deleted FROM credentials WHERE id = 1"},
  };
  const std::string expected[] = {"done 2024-05-01", "open", "2024-05-02 posted", "off 2024-05-03",
                                  "closed 2024-05-04", "1"};
  for (size_t i = 0; i < std::size(actions); ++i) {
    SCOPED_TRACE(actions[i].path);
    const Reply r = post(actions[i].path, actions[i].form);
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(db().text(actions[i].stored), expected[i]);
  }
  // The pages drawn before the change elsewhere are refused still; the
  // removed credential's goes to the Accounts list.
  for (size_t i = 0; i < edit_pages().size(); ++i) {
    const EditPage& e = edit_pages()[i];
    SCOPED_TRACE(e.what);
    const Reply r = save(e, e.field, "From the older tab", older[i]);
    EXPECT_EQ(r.status, e.noun == "credential" ? 303 : 409);
  }
}

// Every column each save writes (as its write statements name them, so a
// column the fingerprint's statement leaves out or reads twice in place of
// another is seen), and the columns beyond them that make the record
// another, each changed alone since the page was drawn: the save is refused
// and writes and logs nothing.
TEST_F(DrawnRecords, EveryColumnASaveWritesChangedAloneSinceThePageWasDrawnIsSeen) {
  // An account to move the account page's offer to.
  db().run("INSERT INTO accounts (id, institution_id, entity_id, label, status, account_number, routing_number)"
           " VALUES (2, 1, 1, 'Savings', 'open', '', '')");
  for (const EditPage& e : edit_pages()) {
    std::vector<std::string> columns = e.also;
    for (const uint64_t write : e.writes)
      for (const std::string& column : columns_set(write, e.table)) columns.push_back(column);
    ASSERT_GE(columns.size(), 3u) << e.what;
    for (const std::string& column : columns) {
      SCOPED_TRACE(std::string(e.what) + ", " + column);
      const std::string where = " WHERE id = 1";
      const std::string stored = db().text("SELECT quote(" + column + ") FROM " + e.table + where);
      const std::string older = drawn(e);
      db().run("UPDATE " + e.table + " SET " + column + " = CASE WHEN typeof(" + column + ") = 'integer' THEN " +
               column + " + 1 ELSE " + column + " || 'x' END" + where);
      new_log_lines();
      const std::string before = rows();
      expect_changed_page(e, save(e, e.field, "From the older tab", older));
      EXPECT_EQ(rows(), before);
      EXPECT_EQ(new_log_lines(), "");
      db().run("UPDATE " + e.table + " SET " + column + " = " + stored + where);
      EXPECT_EQ(drawn(e), older);
    }
  }
}

// A fingerprint field the form carries that is not the record's is never
// saved: empty, one character short, not hex at all (each the 409 of a
// record changed since) or longer than a fingerprint (the field refused,
// 400). Nothing is written or logged.
TEST_F(DrawnRecords, AFingerprintFieldThatIsNotTheRecordsIsNeverSaved) {
  for (const EditPage& e : edit_pages()) {
    const std::string fingerprint = drawn(e);
    ASSERT_EQ(fingerprint.size(), 64u) << e.what;
    const struct {
      const char* what;
      std::string value;
      int status;
    } fields[] = {
        {"empty", "", 409},
        {"one character short", fingerprint.substr(0, 63), 409},
        {"not hex", std::string(64, 'z'), 409},
        {"one character more", fingerprint + "0", 400},
    };
    new_log_lines();
    for (const auto& f : fields) {
      SCOPED_TRACE(std::string(e.what) + ", " + f.what);
      const std::string before = rows();
      const Reply r = post(e.save, with(with(e.form, e.field, "From a made-up form"), "fingerprint", f.value));
      EXPECT_EQ(r.status, f.status);
      if (f.status == 409) expect_changed_page(e, r);
      EXPECT_EQ(rows(), before);
      EXPECT_EQ(new_log_lines(), "");
    }
  }
}

// When the record's stored columns cannot be read, its edit page says so in
// place of its form, rather than going to the list as if it were gone, and
// its save says the same and writes and logs nothing.
TEST_F(DrawnRecords, ARecordThatCannotBeReadIsSaidToBeSoByItsEditPageAndItsSave) {
  Result failed;
  failed.status = kQueryFailed;
  for (const EditPage& e : edit_pages()) {
    SCOPED_TRACE(e.what);
    const std::string older = drawn(e);
    new_log_lines();
    const std::string before = rows();
    answer_reads_of(e.stored, failed.bytes());
    const Reply shown = page(e.page);
    const Reply saved = save(e, e.field, "While it cannot be read", older);
    answer_reads_of(0, "");
    for (const Reply& r : {shown, saved}) {
      EXPECT_EQ(r.status, 500);
      EXPECT_NE(r.body.find("<title>" + e.title + " &middot; Varnholt</title>"), std::string::npos) << r.body;
      EXPECT_NE(r.body.find("<p class=msg>The " + e.noun +
                            " could not be read from the database, so it cannot be edited now and nothing was "
                            "saved.</p>"),
                std::string::npos)
          << r.body;
      EXPECT_EQ(r.body.find("name=fingerprint"), std::string::npos);
    }
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(new_log_lines(), "");
    EXPECT_EQ(drawn(e), older);
  }
}

}  // namespace
}  // namespace vh::test
