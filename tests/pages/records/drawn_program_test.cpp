// Two tabs against the real program over HTTPS: what one tab saved stands
// against an edit page another tab loaded earlier. An account closed in one
// tab is not reopened by the other tab's older edit page, and a credential's
// new password is not put back to the old one by the other tab's older page
// when it adds a note: each older page is refused with 409 and says that
// nothing was saved, and the rows stay as the first tab left them. A page
// saved once and then again (Back, and save) is refused the same way, with a
// sentence that holds for it too. An offer moved to another account on its
// own edit page is no longer the one the account page's offer edit drew.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/running_program.hpp"
#include "support/session_row.hpp"
#include "support/signed_in_request.hpp"
#include "support/sqlite_file.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

const std::string kToken(64, 'b');
const std::string kCsrf = std::string(32, 'e') + std::string(32, '7');
constexpr char kNothingSaved[] =
    " was changed, in another tab or window or by an earlier save from this page, so nothing was saved. Open it "
    "again and make the change there.</p>";

class DrawnProgram : public RunningProgram {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RunningProgram::SetUp());
    SqliteFile(copy_.database())
        .run("INSERT INTO users (id, name, password_hash) VALUES (1, 'u', 'x');" + session_row_sql(kToken, 1) +
             ";"
             "INSERT INTO entities (id, name) VALUES (1, 'Ada');"
             "INSERT INTO institutions (id, name) VALUES (1, 'Bank');"
             "INSERT INTO accounts (id, institution_id, entity_id, label, opened_on, status, account_number,"
             " routing_number) VALUES (1, 1, 1, 'Checking', '2026-06-01', 'open', '', '')");
  }

  Reply send(const std::string& method, const std::string& target, const std::string& body = "") {
    return parse_reply(signed_in_request(port_, kToken, kCsrf, method, target, body));
  }
  Reply post(const std::string& path, const std::string& fields) {
    return send("POST", path, "csrf=" + kCsrf + "&" + fields);
  }
  // The fingerprint an edit page carries, as a tab draws it now.
  std::string drawn(const std::string& target) {
    constexpr std::string_view kField = "<input type=hidden name=fingerprint value=";
    const Reply r = send("GET", target);
    const size_t at = r.body.find(kField);
    if (r.status != 200 || at == std::string::npos) return "none";
    const size_t from = at + kField.size();
    return r.body.substr(from, r.body.find('>', from) - from);
  }
  std::string sql(const std::string& query) const { return SqliteFile(copy_.database()).text(query); }
  std::string log() const {
    std::ifstream in(copy_.folder() / "logs" / "app.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(DrawnProgram, AnAccountClosedInOneTabIsNotReopenedByTheOtherTabsOlderEditPage) {
  const std::string older = drawn("/account/edit?id=1");
  ASSERT_EQ(older.size(), 64u) << older;
  ASSERT_EQ(post("/account/close", "id=1&closed_on=2027-01-31").status, 303);
  const std::string rows = sql("SELECT * FROM accounts");
  ASSERT_NE(rows.find("closed|"), std::string::npos) << rows;
  const std::string logged = log();

  // The older tab saves a new label with the status and closing date it drew.
  const Reply r = post("/account/edit", "id=1&institution_id=1&entity_id=1&label=Everyday+checking&opened_on=2026-06-01"
                                        "&closed_on=&status=open&fingerprint=" + older);
  EXPECT_EQ(r.status, 409);
  EXPECT_NE(r.body.find("<title>Account not saved &middot; Varnholt</title>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("the account" + std::string(kNothingSaved)), std::string::npos) << r.body;
  EXPECT_EQ(sql("SELECT * FROM accounts"), rows);
  EXPECT_EQ(sql("SELECT status, closed_on, label FROM accounts WHERE id = 1"), "closed|2027-01-31|Checking");
  EXPECT_EQ(log(), logged);

  // Opened again, the page saves the label and keeps the close.
  const Reply again = post("/account/edit", "id=1&institution_id=1&entity_id=1&label=Everyday+checking"
                                            "&opened_on=2026-06-01&closed_on=2027-01-31&status=closed&fingerprint=" +
                                                drawn("/account/edit?id=1"));
  EXPECT_EQ(again.status, 303);
  EXPECT_EQ(sql("SELECT status, closed_on, label FROM accounts WHERE id = 1"),
            "closed|2027-01-31|Everyday checking");
}

TEST_F(DrawnProgram, ANewPasswordSavedInOneTabStaysWhenTheOtherTabsOlderPageAddsANote) {
  ASSERT_EQ(post("/cred/new", "account=1&label=Online&username=ada&password=OldPassword1&notes=").status, 303);
  const std::string edit = "/cred/edit?account=1&id=1";
  const std::string older = drawn(edit);
  ASSERT_EQ(older.size(), 64u) << older;

  // The first tab saves a new password from a page it draws now.
  ASSERT_EQ(post("/cred/edit", "account=1&id=1&label=Online&username=ada&password=NewPassword2&notes=&fingerprint=" +
                                   drawn(edit))
                .status,
            303);
  const std::string sealed = sql("SELECT * FROM credentials");
  const std::string logged = log();

  // The older tab adds a note to the values it drew, the old password among them.
  const Reply r = post("/cred/edit", "account=1&id=1&label=Online&username=ada&password=OldPassword1"
                                     "&notes=Card+reader+at+home&fingerprint=" + older);
  EXPECT_EQ(r.status, 409);
  EXPECT_NE(r.body.find("<title>Credential not saved &middot; Varnholt</title>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("the credential" + std::string(kNothingSaved)), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("<a class=button href=/cred/edit?id=1&account=1>Edit the credential</a>"),
            std::string::npos)
      << r.body;
  EXPECT_EQ(sql("SELECT * FROM credentials"), sealed);
  EXPECT_EQ(log(), logged);
  // The new password is the one the edit page shows, and no note was added.
  const Reply shown = send("GET", edit);
  EXPECT_NE(shown.body.find("name=password autocomplete=off value='NewPassword2'"), std::string::npos);
  EXPECT_NE(shown.body.find("<textarea name=notes rows=2 maxlength=4000></textarea>"), std::string::npos);
}

// The account page's offer edit drawn for account 1's offer, and the offer
// moved to account 2 on the Offers page's edit: the older page is refused,
// with nothing written onto what is now account 2's offer. A page drawn on
// account 2's page is in its turn refused once the offer is moved back, while
// the first page, drawn for the offer as it is again, saves; and a page
// drawn on the account that holds it saves as ever.
TEST_F(DrawnProgram, AnOfferEditDrawnOnOneAccountsPageIsRefusedOnceTheOfferMovedAndSavesOnceMovedBack) {
  SqliteFile(copy_.database())
      .run("INSERT INTO accounts (id, institution_id, entity_id, label, opened_on, status, account_number,"
           " routing_number) VALUES (2, 1, 1, 'Savings', '2026-06-02', 'open', '', '');"
           "INSERT INTO offers (id, account_id, institution_id, name, reward_cents, reward_kind, status)"
           " VALUES (1, 1, 1, 'Bonus', 30000, '', 'open')");
  const auto move_to = [&](const char* account) {
    return post("/offers/edit", "id=1&otype=0&name=Bonus&reward=300.00&points=0&reward_kind=&terms=&expected_by="
                                "&status=open&notes=&payout_n=0&payout_basis=&open_by=&code=&account_id=" +
                                    std::string(account) + "&fingerprint=" + drawn("/offers/edit?id=1"))
        .status;
  };
  const auto save_on = [&](const char* account, const std::string& fingerprint, const char* name) {
    return post("/offer/edit", "account=" + std::string(account) + "&id=1&name=" + name +
                                   "&reward=300.00&points=0&reward_kind=&terms=&expected_by=&status=open&notes="
                                   "&fingerprint=" + fingerprint);
  };
  const auto expect_refused = [&](const Reply& r) {
    EXPECT_EQ(r.status, 409);
    EXPECT_NE(r.body.find("<title>Offer not saved &middot; Varnholt</title>"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("the offer" + std::string(kNothingSaved)), std::string::npos) << r.body;
  };

  const std::string on_first = drawn("/offer/edit?account=1&id=1");
  ASSERT_EQ(on_first.size(), 64u) << on_first;
  ASSERT_EQ(move_to("2"), 303);
  ASSERT_EQ(sql("SELECT account_id, name FROM offers"), "2|Bonus");
  std::string logged = log();
  expect_refused(save_on("1", on_first, "Renamed+on+the+first"));
  EXPECT_EQ(sql("SELECT account_id, name FROM offers"), "2|Bonus");
  EXPECT_EQ(log(), logged);

  // Drawn on the second account's page, then the offer moved back.
  const std::string on_second = drawn("/offer/edit?account=2&id=1");
  ASSERT_EQ(on_second.size(), 64u) << on_second;
  ASSERT_EQ(move_to("1"), 303);
  logged = log();
  expect_refused(save_on("2", on_second, "Renamed+on+the+second"));
  EXPECT_EQ(sql("SELECT account_id, name FROM offers"), "1|Bonus");
  EXPECT_EQ(log(), logged);

  // The first page drew the offer as it is again.
  const Reply saved = save_on("1", on_first, "Renamed+on+the+first");
  EXPECT_EQ(saved.status, 303);
  EXPECT_EQ(saved.location(), "/account?id=1");
  EXPECT_EQ(sql("SELECT account_id, name FROM offers"), "1|Renamed on the first");
  EXPECT_NE(log().find("offer edited, id 1", logged.size()), std::string::npos);

  // Moved again, a page drawn now on the account that holds it saves.
  ASSERT_EQ(move_to("2"), 303);
  EXPECT_EQ(save_on("2", drawn("/offer/edit?account=2&id=1"), "Renamed+on+the+second").status, 303);
  EXPECT_EQ(sql("SELECT account_id, name FROM offers"), "2|Renamed on the second");
}

// One page saved twice: its first save changed the record it drew (a new
// name; a credential's values sealed again, though typed the same), so the
// second save of the same form is refused and the sentence names an earlier
// save from the page as a cause. A person saved twice unchanged is saved
// twice: nothing it drew had changed.
TEST_F(DrawnProgram, ASecondSaveOfOnePageIsRefusedOnceTheFirstChangedTheRecord) {
  ASSERT_EQ(post("/cred/new", "account=1&label=Online&username=ada&password=Pw1&notes=").status, 303);
  const struct {
    const char* what;
    std::string page, save, fields, noun, table;
    int second;
  } pages[] = {
      {"a person with a new name", "/entities/edit?id=1", "/entities/edit", "id=1&name=Ada+Lovelace&kind=person&notes=",
       "person", "entities", 409},
      {"a credential typed the same", "/cred/edit?account=1&id=1", "/cred/edit",
       "account=1&id=1&label=Online&username=ada&password=Pw1&notes=", "credential", "credentials", 409},
      {"a person unchanged", "/entities/edit?id=1", "/entities/edit", "id=1&name=Ada+Lovelace&kind=person&notes=",
       "person", "entities", 303},
  };
  for (const auto& e : pages) {
    SCOPED_TRACE(e.what);
    const std::string form = e.fields + "&fingerprint=" + drawn(e.page);
    ASSERT_EQ(post(e.save, form).status, 303);
    const std::string rows = sql("SELECT * FROM " + e.table);
    const std::string logged = log();

    const Reply again = post(e.save, form);
    EXPECT_EQ(again.status, e.second);
    EXPECT_EQ(again.body.find("the " + e.noun + kNothingSaved) != std::string::npos, e.second == 409) << again.body;
    if (e.second == 409) {
      EXPECT_EQ(sql("SELECT * FROM " + e.table), rows);
      EXPECT_EQ(log(), logged);
    }
  }
}

}  // namespace
}  // namespace vh::test
