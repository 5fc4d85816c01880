// Every edit page against a save made since it was drawn, in process: each
// page carries the fingerprint of its record as it read it, and a save from
// a page drawn before another save changed the record (a field its form
// writes, a sealed value sealed again, the notes) is answered 409 and writes
// and logs nothing. A page drawn since the last change saves; a form without
// the fingerprint saves as it says; a record removed since the page was
// drawn goes where it went before; and the one-click actions, which carry no
// fingerprint, are never refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "records/record_pages_fixture.hpp"

namespace vh::test {
namespace {

// One edit page: where it is drawn and where its form posts, its form as
// posted (the fingerprint aside), the field another tab saves anew, the
// sealed field it seals again with the value it holds (none when the record
// has none), its notes, the words of its refusal, where a save goes once the
// record is removed and the statement that removes it.
struct EditPage {
  const char* what;
  std::string page, save;
  Form form;
  std::string field, sealed, notes;
  std::string title, noun, link;
  std::string removed_goes_to, remove;
};

const std::vector<EditPage>& edit_pages() {
  static const std::vector<EditPage> pages = {
      {"a person", "/entities/edit?id=1", "/entities/edit",
       {{"id", "1"}, {"name", "Ada"}, {"kind", "person"}, {"notes", ""}}, "name", "", "notes", "Person not saved",
       "person", "/entities/edit?id=1", "/entities", "UPDATE entities SET is_deleted = 1 WHERE id = 1"},
      {"a bank", "/institutions/edit?id=1", "/institutions/edit",
       {{"id", "1"}, {"name", "First Bank"}, {"kind", "bank"}, {"notes", ""}}, "name", "", "notes",
       "Bank not saved", "bank", "/institutions/edit?id=1", "/institutions",
       "UPDATE institutions SET is_deleted = 1 WHERE id = 1"},
      {"an account", "/account/edit?id=1", "/account/edit",
       {{"id", "1"}, {"institution_id", "1"}, {"entity_id", "1"}, {"label", "Checking ...4471"}, {"kind", "checking"},
        {"opened_on", "2024-03-01"}, {"status", "open"}, {"opening", "500.00"}, {"notes", "Keep it"},
        {"account_number", ""}, {"routing_number", ""}},
       "label", "account_number", "notes", "Account not saved", "account", "/account/edit?id=1", "/accounts",
       "UPDATE accounts SET is_deleted = 1 WHERE id = 1"},
      {"a credential", "/cred/edit?account=1&id=1", "/cred/edit",
       {{"id", "1"}, {"account", "1"}, {"label", "Web"}, {"username", "ada"}, {"password", "Pw1"},
        {"secrets", "Rex"}, {"notes", "Reader"}},
       "label", "password", "notes", "Credential not saved", "credential", "/cred/edit?id=1&account=1", "/accounts",
       "UPDATE credentials SET is_deleted = 1 WHERE id = 1"},
      {"an offer on the account page", "/offer/edit?account=1&id=1", "/offer/edit",
       {{"account", "1"}, {"id", "1"}, {"name", "Bonus"}, {"reward", "300.00"}, {"status", "open"}, {"notes", ""}},
       "name", "", "notes", "Offer not saved", "offer", "/offer/edit?id=1&account=1", "/accounts",
       "UPDATE offers SET is_deleted = 1 WHERE id = 1"},
      {"an offer on its own page", "/offers/edit?id=1", "/offers/edit",
       {{"id", "1"}, {"account_id", "1"}, {"name", "Bonus"}, {"reward", "300.00"}, {"status", "open"},
        {"notes", ""}},
       "name", "", "notes", "Offer not saved", "offer", "/offers/edit?id=1", "/offers",
       "UPDATE offers SET is_deleted = 1 WHERE id = 1"},
      {"a requirement", "/req/edit?account=1&id=1", "/req/edit",
       {{"account", "1"}, {"id", "1"}, {"type_id", "1"}, {"label", "Hold"}, {"notes", ""}, {"offer_id", "0"}},
       "label", "", "notes", "Requirement not saved", "requirement", "/req/edit?id=1&account=1", "/accounts",
       "UPDATE requirements SET is_deleted = 1 WHERE id = 1"},
      {"a direct deposit", "/dd/edit?account=1&id=1", "/dd/edit",
       {{"account", "1"}, {"id", "1"}, {"source", "Payroll"}, {"notes", ""}}, "source", "", "notes",
       "Direct deposit not saved", "direct deposit", "/dd/edit?id=1&account=1", "/accounts",
       "UPDATE direct_deposits SET is_deleted = 1 WHERE id = 1"},
      {"a requirement type", "/types/req/edit?id=1", "/types/req/edit",
       {{"id", "1"}, {"name", "Minimum balance held"}, {"description", "Keep $X."}, {"uses_amount", "1"},
        {"sort_order", "10"}},
       "name", "", "description", "Type not saved", "requirement type", "/types/req/edit?id=1", "/types",
       "UPDATE req_types SET is_deleted = 1 WHERE id = 1"},
  };
  return pages;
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

}  // namespace
}  // namespace vh::test
