// Credentials in process: adding, editing and removing one, the edit page
// that shows the values in clear, only of a live credential of a live
// account, and is never kept by the browser, the fields' limits, values that
// cannot be read under another database key, and writes the database
// refuses, which log nothing.
#include <gtest/gtest.h>

#include <string>

#include "records/record_pages_fixture.hpp"

namespace vh::test {
namespace {

constexpr char kSealedColumns[] =
    "SELECT username || ' ' || password || ' ' || secrets || ' ' || notes FROM credentials WHERE id = 1";

const Form kAdd = {{"account", "1"},           {"label", "Online banking"}, {"updated_on", "2024-05-01"},
                   {"username", "ada.l"},      {"password", "pa'ss<w>&rd"}, {"secrets", "First pet: Rex"},
                   {"notes", "Card reader at home"}};

class Credentials : public RecordPages {
 protected:
  void add_one() {
    ASSERT_EQ(post("/cred/new", kAdd).status, 303);
    new_log_lines();
  }
  std::string sealed() { return db().text(kSealedColumns); }
};

// Each of the four values is stored sealed, the empty text included.
void expect_sealed(const std::string& columns) {
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(columns.compare(at, 3, "v1:"), 0) << columns;
    at = columns.find(' ', at) + 1;
  }
}

TEST_F(Credentials, AddEditAndRemoveKeepTheValuesSealedAndLogOnlyIds) {
  Reply r = post("/cred/new", kAdd);
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.location(), "/account?id=1");
  EXPECT_EQ(db().text("SELECT id, account_id, label, updated_on, is_deleted FROM credentials"),
            "1|1|Online banking|2024-05-01|0");
  expect_sealed(sealed());
  EXPECT_EQ(credential(1), "Online banking|2024-05-01|ada.l|pa'ss<w>&rd|First pet: Rex|Card reader at home");
  std::string log = new_log_lines();
  EXPECT_NE(log.find("credential added to account 1"), std::string::npos);

  r = post("/cred/edit", {{"account", "1"},       {"id", "1"},      {"label", "Phone app"}, {"updated_on", ""},
                          {"username", "Ada Two"}, {"password", ""}, {"secrets", "Q: city\r\nA: Oslo"}, {"notes", ""}});
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.location(), "/account?id=1");
  // Every field as posted: an emptied password is stored empty.
  EXPECT_EQ(credential(1), "Phone app||Ada Two||Q: city\r\nA: Oslo|");
  expect_sealed(sealed());
  log += new_log_lines();
  EXPECT_NE(log.find("cred edited, id 1"), std::string::npos);

  const std::string before = sealed();
  r = post("/cred/delete", {{"account", "1"}, {"id", "1"}});
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.location(), "/account?id=1");
  // The row and its sealed values stay; the credential is gone for the pages.
  EXPECT_EQ(db().text("SELECT is_deleted FROM credentials WHERE id = 1"), "1");
  EXPECT_EQ(sealed(), before);
  EXPECT_EQ(credential(1), "none");
  log += new_log_lines();
  EXPECT_NE(log.find("cred removed, id 1"), std::string::npos);
  EXPECT_EQ(page("/cred/edit?account=1&id=1").location(), "/accounts");
  // Each value whole: every one holds a character that neither a line's hex
  // chain tag nor its time stamp can, and none is a fixed text of the log.
  for (const char* value : {"ada.l", "pa'ss<w>&rd", "First pet: Rex", "Card reader at home", "Online banking",
                            "Phone app", "Ada Two", "Q: city", "A: Oslo"})
    EXPECT_EQ(log.find(value), std::string::npos) << value;
}

TEST_F(Credentials, TheEditPageShowsTheValuesInClearAndIsNotKept) {
  add_one();
  db().run("INSERT INTO accounts (id, institution_id, entity_id, label, account_number, routing_number)"
           " VALUES (2, 1, 1, 'Other', '', '')");
  // Another account's credential is shown; the form returns to the account asked for.
  const Reply r = page("/cred/edit?account=2&id=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
  EXPECT_NE(r.body.find("<title>Edit credential &middot; Varnholt</title>"), std::string::npos);
  for (const std::string part : {
           "<div class=card><form method=post action=/cred/edit><input type=hidden name=csrf value=",
           "<input type=hidden name=id value=1><input type=hidden name=account value=2>"
           "<input type=hidden name=fingerprint value=",
           "><label>Label<input name=label required value='Online banking'></label>"
           "<label>Updated on<input type=date name=updated_on value='2024-05-01'></label>"
           "<label>Username<input name=username autocomplete=off value='ada.l'></label>"
           "<label>Password<input name=password autocomplete=off value='pa&#39;ss&lt;w&gt;&amp;rd'></label>"
           "<label>Secret words and answers<textarea name=secrets rows=2 maxlength=4000>First pet: Rex</textarea>"
           "</label><label>Notes<textarea name=notes rows=2 maxlength=4000>Card reader at home</textarea></label>"
           "<button class=primary>Save</button> <a class=button href=/account?id=2>Cancel</a></form></div>",
       }) {
    EXPECT_NE(r.body.find(part), std::string::npos) << part;
  }

  // Only a live credential of a live account is shown: credential 2 is
  // removed, credential 3 is live but its account 3 is removed. Those, an id
  // never recorded and none go to the Accounts list, showing nothing.
  ASSERT_EQ(post("/cred/new", with(kAdd, "account", "2")).status, 303);
  db().run("INSERT INTO accounts (id, institution_id, entity_id, label, account_number, routing_number)"
           " VALUES (3, 1, 1, 'Removed', '', '')");
  ASSERT_EQ(post("/cred/new", with(kAdd, "account", "3")).status, 303);
  ASSERT_EQ(post("/cred/delete", {{"account", "2"}, {"id", "2"}}).status, 303);
  db().run("UPDATE accounts SET is_deleted = 1 WHERE id = 3");
  const std::string before = db().text("SELECT * FROM credentials") + db().text("SELECT * FROM accounts");
  new_log_lines();
  for (const char* target : {"/cred/edit?account=2&id=2", "/cred/edit?account=3&id=3", "/cred/edit?account=2&id=3",
                             "/cred/edit?account=2&id=7", "/cred/edit?account=2", "/cred/edit?account=2&id=x"}) {
    SCOPED_TRACE(target);
    const Reply gone = page(target);
    EXPECT_EQ(gone.status, 303);
    EXPECT_EQ(gone.location(), "/accounts");
    EXPECT_EQ(gone.header("Cache-Control"), "");
    EXPECT_EQ(gone.body.find("ada.l"), std::string::npos);
  }
  EXPECT_EQ(db().text("SELECT * FROM credentials") + db().text("SELECT * FROM accounts"), before);
  EXPECT_EQ(new_log_lines(), "");

  // A look-up that fails is never taken for a credential that is not there.
  db().run("ALTER TABLE accounts RENAME TO away");
  const Reply unread = page("/cred/edit?account=1&id=1");
  db().run("ALTER TABLE away RENAME TO accounts");
  EXPECT_EQ(unread.status, 500);
  EXPECT_NE(unread.body.find("saved values could not be read"), std::string::npos) << unread.body;
  EXPECT_EQ(unread.body.find("ada.l"), std::string::npos);
  EXPECT_EQ(page("/cred/edit?account=1&id=1").status, 200);
}

TEST_F(Credentials, UnderAnotherDatabaseKeyTheEditPageSaysTheValuesCannotBeRead) {
  add_one();
  const std::string before = sealed();
  use_db_key(kOtherDbKey);
  const Reply r = page("/cred/edit?account=1&id=1");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("saved values could not be read, so they are not shown and cannot be edited."),
            std::string::npos);
  EXPECT_NE(r.body.find("<a class=button href=/account?id=1>Back to the account</a>"), std::string::npos);
  EXPECT_EQ(r.body.find("<form method=post action=/cred/edit>"), std::string::npos);
  EXPECT_EQ(r.body.find("ada.l"), std::string::npos);
  EXPECT_EQ(sealed(), before);
  EXPECT_EQ(new_log_lines(), "");
  use_db_key(nullptr);
  EXPECT_EQ(page("/cred/edit?account=1&id=1").status, 200);
}

TEST_F(Credentials, TheAddAndEditFormsTakeTheSameLimitsAndCheckTheDate) {
  const std::string secrets(4'096, 's');
  // The add form takes secret words as long as the edit form does.
  EXPECT_EQ(post("/cred/new", with(kAdd, "secrets", secrets)).status, 303);
  EXPECT_EQ(credential(1), "Online banking|2024-05-01|ada.l|pa'ss<w>&rd|" + secrets + "|Card reader at home");
  const struct {
    const char* field;
    size_t bytes;
    const char* label;
  } too_long[] = {{"label", 513, "Label"},       {"updated_on", 513, "Updated on"},
                  {"username", 513, "Username"}, {"password", 513, "Password"},
                  {"secrets", 4'097, "Secret words and answers"}, {"notes", 4'097, "Notes"}};
  const Form edit = with(kAdd, "id", "1");
  const std::string before = db().text("SELECT * FROM credentials");
  new_log_lines();
  for (const char* path : {"/cred/new", "/cred/edit"}) {
    for (const auto& c : too_long) {
      SCOPED_TRACE(std::string(path) + " " + c.field);
      const Reply r = post(path, with(edit, c.field, std::string(c.bytes, 'x')));
      EXPECT_EQ(r.status, 400);
      EXPECT_NE(r.body.find(too_long_sentence(c.label)), std::string::npos);
    }
    for (const char* date : {"2024-02-30", "05/01/2024"}) {
      SCOPED_TRACE(std::string(path) + " " + date);
      const Reply r = post(path, with(edit, "updated_on", date));
      EXPECT_EQ(r.status, 400);
      EXPECT_NE(r.body.find(not_saved_sentence(2)), std::string::npos);
    }
  }
  // Without a label an add writes nothing, without an id an edit or a
  // removal neither; each goes back to the account page, but an add without
  // an account and an edit without an id go to the Accounts list.
  const struct {
    const char* path;
    Form form;
    const char* location;
  } nothing_to_write[] = {{"/cred/new", with(kAdd, "label", ""), "/account?id=1"},
                          {"/cred/new", with(kAdd, "account", nullptr), "/accounts"},
                          {"/cred/edit", with(kAdd, "label", "changed"), "/accounts"},
                          {"/cred/delete", {{"account", "1"}}, "/account?id=1"}};
  for (const auto& c : nothing_to_write) {
    SCOPED_TRACE(c.path);
    const Reply r = post(c.path, c.form);
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.location(), c.location);
  }
  EXPECT_EQ(db().text("SELECT * FROM credentials"), before);
  EXPECT_EQ(new_log_lines(), "");
}

TEST_F(Credentials, AWriteTheDatabaseRefusesIsNeitherLoggedNorAnsweredAsDone) {
  add_one();
  const std::string before = db().text("SELECT * FROM credentials");
  const struct {
    const char* trigger;
    std::string path;
    Form form;
  } cases[] = {
      {"BEFORE INSERT ON credentials", "/cred/new", kAdd},
      {"BEFORE UPDATE ON credentials", "/cred/edit", with(with(kAdd, "id", "1"), "password", "new")},
      {"BEFORE UPDATE ON credentials", "/cred/delete", {{"account", "1"}, {"id", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    expect_refused(c.trigger, c.path, c.form);
  }
  EXPECT_EQ(db().text("SELECT * FROM credentials"), before);
}

}  // namespace
}  // namespace vh::test
