// The Offers page and the offer edit page in process: recording an offer
// with its payout rule, the list with its row classes and terms dialogs, the
// edit page's form (which must send every stored value back as it is), the
// two actions' checks in order, and writes the database refuses.
#include <string>
#include <vector>

#include "records/records_fixture.hpp"

namespace vh::test {
namespace {

// Each test starts with one bank and one person. The expected texts below, such as the institution
// column 1 and option value=1, rely on this bank being the file's first institution.
class Offers : public RecordsFixture {
 protected:
  void SetUp() override {
    RecordsFixture::SetUp();
    bank = add_bank("First & Co");
    person = add_person("Ada");
  }
  // An offer straight into the file; the rest of its columns are the defaults.
  int64_t add_offer(const std::string& name, int64_t account_id = 0, const std::string& more_columns = "",
                    const std::string& more_values = "") const {
    // The extra columns and values are pasted into the statement as written, so each must begin
    // with a comma. For example, ", open_by" and ", '2031-01-01'" give "offers (name,
    // institution_id, account_id, open_by) VALUES (..., '2031-01-01')". Only the name goes through
    // sql_text, so a text among the extra values carries its own quotes, as 'C''1' does. An
    // account_id of 0 is what the pages treat as not opened yet.
    return insert("offers (name, institution_id, account_id" + more_columns + ") VALUES (" + sql_text(name) + ", " +
                  std::to_string(bank) + ", " + std::to_string(account_id) + more_values + ")");
  }
  // Returns the chosen columns joined by '|', so an empty text shows as nothing between bars, as
  // in "0|||open".
  std::string offer(int64_t id, const std::string& columns) const {
    return value("SELECT " + columns + " FROM offers WHERE id = " + std::to_string(id));
  }
  // Dates come from SQLite's clock, so the open-by rows follow today's date: "+0 days" is today
  // and "-1 day" is yesterday.
  std::string day(const std::string& modifier) const { return value("SELECT date('now', '" + modifier + "')"); }

  // A form of the record-an-offer card, every field filled in.
  Fields full_form() const {
    // The values hold <, & and ' so that the list and the edit page must escape them. The reward
    // "900.5" is stored as 90050 cents, and otype 1 makes the offer a card offer.
    return {{"institution_id", std::to_string(bank)},
            {"otype", "1"},
            {"name", "$900 <checking> bonus"},
            {"reward", "900.5"},
            {"points", "2000"},
            {"reward_kind", "miles"},
            {"open_by", "2031-01-31"},
            {"code", "SAVE'900"},
            {"expected_by", "2031-06-01"},
            {"payout_basis", "month_end"},
            {"payout_n", "2"},
            {"terms", "Deposit $5,000 & keep it 90 days."},
            {"notes", "seen on a forum"}};
  }
  // The expected rows below follow this order, so changing it means changing every one of them.
  static constexpr const char* kAllColumns =
      "account_id, institution_id, payout_n, payout_basis, open_by, code, name, reward_cents, reward_points, "
      "reward_kind, terms_summary, expected_by, posted_on, posted_cents, status, notes, is_deleted, is_card";

  int64_t bank = 0;
  int64_t person = 0;
};

TEST_F(Offers, AnOfferIsRecordedWithItsPayoutRuleAndListedWithItsTermsDialog) {
  const Reply r = post("/offers/new", full_form());
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.location(), "/offers");
  // Traced column by column: no account (0), bank 1, payout_n 2, the basis and dates as sent,
  // reward 90050 cents, no posted day, 0 posted cents, status open, and is_card 1.
  EXPECT_EQ(offer(1, kAllColumns),
            "0|1|2|month_end|2031-01-31|SAVE'900|$900 <checking> bonus|90050|2000|miles|"
            "Deposit $5,000 & keep it 90 days.|2031-06-01||0|open|seen on a forum|0|1");
  EXPECT_TRUE(logged("offer recorded, id 1"));

  const Reply list = page("/offers");
  EXPECT_EQ(list.status, 200);
  // The row is loose because the offer is unattached and its open-by day, 2031-01-31, has not
  // passed. The Terms button's data-orv-open=o1 names the dialog with id=o1 checked next.
  EXPECT_TRUE(has(list,
                  "<tr class=loose><td class=name>$900 &lt;checking&gt; bonus <span class=pill>card</span></td>"
                  "<td>First &amp; Co</td><td class=code>SAVE&#39;900</td><td class=num>$900.50</td>"
                  "<td class=day>2031-01-31</td><td>2031-06-01</td><td>open</td>"
                  "<td><span class=none>not opened</span></td><td class=acts>"
                  "<a class=button href=/accounts/new?offer=1&amp;institution=1&amp;type=card>Open a card</a> "
                  "<button type=button class=ghost data-orv-open=o1>Terms</button> "
                  "<a class=button href=/offers/edit?id=1>Edit</a> "
                  "<form class=inline method=post action=/offers/delete>"))
      << list.body;
  EXPECT_TRUE(has(list, "<dialog class=terms id=o1><h2>$900 &lt;checking&gt; bonus</h2><div class=body>"
                        "<h3>Terms</h3><p>Deposit $5,000 &amp; keep it 90 days.</p><h3>Notes</h3>"
                        "<p>seen on a forum</p></div><div class=acts><form method=dialog><button>Close</button>"
                        "</form></div></dialog>"));
  EXPECT_TRUE(has(list, "<h2>Record an offer</h2><div class=card>"));
  EXPECT_TRUE(has(list, "<select name=institution_id required><option value=1>First &amp; Co</option></select>"));
  EXPECT_TRUE(has(list, "<p class=foot>Closing an account never touches its offer."));

  // A bank offer opens an account; empty terms and notes say so.
  post("/offers/new", {{"institution_id", std::to_string(bank)}, {"name", "Plain"}});
  // Without otype, payout basis or reward kind, the offer is a bank offer (is_card 0) with empty
  // texts and status open.
  EXPECT_EQ(offer(2, "is_card, payout_basis, reward_kind, status"), "0|||open");
  const Reply again = page("/offers");
  // An offer with is_card 0 links to opening an account rather than a card.
  EXPECT_TRUE(has(again, "&amp;institution=1>Open an account</a> "));
  EXPECT_TRUE(has(again, "<h3>Terms</h3><p><span class=none>none recorded</span></p>"));
}

// Both actions check their fields in one order and stop at the first failure
// with nothing written: a text too long for its field, then the expected-by
// date, the amount, and the open-by date.
TEST_F(Offers, BothActionsCheckTheirFieldsInOrderAndWriteNothingOnAFailure) {
  const int64_t kept = add_offer("Kept");
  // Taken before any post, so each case can show that the kept offer was not touched.
  const std::string before = offer(kept, kAllColumns);
  struct Case {
    const char* what;
    Fields changes;
    int status;
    std::string says;
  };
  // Each case with two faults shows which check runs first. A name 513 long with a bad date is
  // refused for its length, so lengths come before dates; a bad amount with a bad open-by date is
  // refused for the amount. Terms at 4097 exceed the form's maxlength of 4000.
  const Case cases[] = {
      {"a name too long and a bad date", {{"name", std::string(513, 'n')}, {"expected_by", "2024-02-30"}}, 400,
       "Offer is too long"},
      {"terms too long and a bad amount", {{"terms", std::string(4'097, 't')}, {"reward", "abc"}}, 400,
       "Terms is too long"},
      {"a code too long", {{"code", std::string(513, 'c')}}, 400, "Bonus code is too long"},
      {"a bad expected-by date and a bad amount", {{"expected_by", "2024-02-30"}, {"reward", "abc"}}, 400,
       "That date is not a real calendar date."},
      {"a bad amount and a bad open-by date", {{"reward", "12.345"}, {"open_by", "2024-13-01"}}, 400,
       "That amount is not valid."},
      {"a bad open-by date", {{"open_by", "2024-04-31"}}, 400, "That date is not a real calendar date."},
      {"no name", {{"name", ""}}, 303, "/offers"},
  };
  // Both actions get the same cases, so they must check in the same order.
  for (const std::string action : {"/offers/new", "/offers/edit"}) {
    SCOPED_TRACE(action);
    // The base form carries the kept offer's id and account_id 0, which the new action receives as
    // well.
    const Fields base = with(with(full_form(), "id", std::to_string(kept)), "account_id", "0");
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A csrf of 64 'd's is a token the server never issued. Cases with status 403 are sent through
    // post_without_token.
    all.push_back({"a stale form", {{"csrf", std::string(64, 'd')}}, 403, "This form had expired"});
    // The last case differs by action: a new offer needs a bank and a save needs an id. Either way
    // the answer is a redirect to /offers with nothing written.
    all.push_back(action == "/offers/new" ? Case{"no bank", {{"institution_id", "0"}}, 303, "/offers"}
                                          : Case{"no id", {{"id", "0"}}, 303, "/offers"});
    for (const Case& c : all) {
      SCOPED_TRACE(c.what);
      Fields fields = base;
      for (const auto& [name, value] : c.changes) fields = with(fields, name, value);
      const size_t lines = log_lines();
      const Reply r = c.status == 403 ? post_without_token(action, fields) : post(action, fields);
      EXPECT_EQ(r.status, c.status);
      EXPECT_TRUE(c.status == 303 ? r.location() == c.says : has(r, c.says)) << r.body;
      // The count stays 1 even for the 303 of an empty name, so that redirect adds no row.
      EXPECT_EQ(value("SELECT count(*) FROM offers"), "1");
      EXPECT_EQ(offer(kept, kAllColumns), before);
      EXPECT_EQ(log_lines(), lines);
    }
  }
}

TEST_F(Offers, RowsShowWhetherAnOfferIsAttachedAndWhetherItsOpenByDayHasPassed) {
  const int64_t account = add_account(bank, person, "Joint checking");
  // A removed account, so the last row shows that an offer attached to it is still counted as
  // attached.
  const int64_t removed = add_account(bank, person, "Gone", "open", 1);
  struct {
    const char* what;
    int64_t account_id;
    std::string open_by;
    std::string row_opens;
  } rows[] = {
      {"loose, no open-by day", 0, "", "<tr class=loose>"},
      {"loose, open by today", 0, day("+0 days"), "<tr class=loose>"},
      {"danger, open-by day passed", 0, day("-1 day"), "<tr class=danger>"},
      {"attached, its day passed", account, day("-9 days"), "<tr>"},
      {"attached to a removed account", removed, "", "<tr>"},
  };
  // An empty open_by is stored as the empty text ''.
  for (const auto& row : rows) add_offer(row.what, row.account_id, ", open_by", ", " + sql_text(row.open_by));
  const Reply r = page("/offers");
  for (const auto& row : rows)
    EXPECT_TRUE(has(r, row.row_opens + "<td class=name>" + row.what + "</td>")) << row.what;
  EXPECT_TRUE(has(r, "<td><a href=/account?id=" + std::to_string(account) + ">Joint checking</a></td>"));
  // The removed account's link is still written, with empty text.
  EXPECT_TRUE(has(r, "<td><a href=/account?id=" + std::to_string(removed) + "></a></td>"));
  // Only an unattached offer can be opened.
  EXPECT_EQ(r.body.find("/accounts/new?offer=4&"), std::string::npos);
}

TEST_F(Offers, AListThatCannotBeReadIsSaidSoNeverTakenForEmpty) {
  // With no banks, the record-an-offer form is not offered, because an offer belongs to a bank.
  sql("DELETE FROM institutions");
  const Reply empty = page("/offers");
  EXPECT_TRUE(has(empty, "<p class=none>Nothing recorded. An offer goes here first; the account comes after.</p>"));
  EXPECT_TRUE(has(empty, "<p class=lead>No banks yet, and an offer belongs to one."));
  EXPECT_FALSE(has(empty, "action=/offers/new"));
  EXPECT_FALSE(has(empty, "<p class=foot>"));

  // 513 offers and 513 banks are more than a list holds, so neither list can be read. The page
  // must not take that for empty and must not show the form.
  numbered(513, "INSERT INTO offers (name) SELECT 'o' || i FROM k");
  numbered(513, "INSERT INTO institutions (name) SELECT 'b' || i FROM k");
  const Reply r = page("/offers");
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(has(r, "Nothing recorded."));
  EXPECT_FALSE(has(r, "No banks yet"));
  EXPECT_FALSE(has(r, "action=/offers/new"));
  size_t notices = 0;
  // Each search starts one past the last match, so every notice is counted. The two notices are
  // the offers list and the bank list.
  for (size_t at = r.body.find("This list could not be read"); at != std::string::npos;
       at = r.body.find("This list could not be read", at + 1))
    ++notices;
  EXPECT_EQ(notices, 2u);
}

TEST_F(Offers, TheEditPageShowsEveryStoredValueSoThatSavingItUnchangedKeepsThem) {
  const int64_t account = add_account(bank, person, "Checking");
  // The stored notes begin with char(10). The textarea writes one more line break before it, so
  // the page shows "\n\nterms". is_card 2 and the unknown payout basis 'weekly' check that values
  // outside the form's choices go back as they are; 12345 cents shows as 123.45.
  const int64_t id = add_offer("Card <bonus>", 0,
                               ", is_card, payout_basis, payout_n, reward_cents, reward_points, reward_kind, status, "
                               "expected_by, open_by, code, terms_summary, notes",
                               ", 2, 'weekly', 3, 12345, 70, 'points', 'denied', '2031-02-01', '2031-01-01', "
                               "'C''1', char(10) || 'terms', 'n & n'");
  const Reply r = page("/offers/edit?id=" + std::to_string(id));
  EXPECT_EQ(r.status, 200);
  for (const std::string& piece : {
           std::string("<form method=post action=/offers/edit>"),
           "<input type=hidden name=id value=" + std::to_string(id) + ">",
           std::string("<label>Bank<select name=institution_id required><option value=1 selected>First &amp; Co"
                       "</option></select></label>"),
           "<label>Held by which account<select name=account_id><option value=0>&mdash; not opened yet &mdash;"
           "</option><option value=" + std::to_string(account) + ">Checking</option></select></label>",
           // A stored card flag other than 1 goes back as it is.
           std::string("<select name=otype><option value=0>Bank offer</option><option value=2 selected>Card offer"),
           std::string("<input name=name required value='Card &lt;bonus&gt;'>"),
           std::string("<input name=reward value='123.45'>"),
           std::string("<input name=points inputmode=numeric value='70'>"),
           std::string("<input name=reward_kind value='points'>"),
           std::string("<input type=date name=expected_by value='2031-02-01'>"),
           std::string("<input name=status list=ostatus value='denied'>"),
           std::string("<input type=date name=open_by value='2031-01-01'>"),
           std::string("<input name=code value='C&#39;1'>"),
           // An unknown payout rule is kept as an option of its own.
           std::string("<option value=month_end>N months after the MONTH it is met</option>"
                       "<option selected value='weekly'>weekly</option></select>"),
           std::string("<input name=payout_n inputmode=numeric value='3'>"),
           std::string("<textarea name=terms rows=3 maxlength=4000>\n\nterms</textarea>"),
           std::string("<textarea name=notes rows=2 maxlength=4000>n &amp; n</textarea>"),
           std::string("<h2>Disclosure</h2><p class=none>No disclosure saved for this offer.</p>"),
           "<form method=post action=/offers/doc/new enctype=multipart/form-data><input type=hidden name=csrf "
           "value=" + csrf_token() + "><input type=hidden name=offer value=" + std::to_string(id) + ">",
       })
    EXPECT_TRUE(has(r, piece)) << piece;

  // A known rule is marked; the empty one never is (it is the first).
  sql("UPDATE offers SET payout_basis = 'days' WHERE id = " + std::to_string(id));
  // A known basis is marked on its own option. The empty basis is the first option, value ''.
  EXPECT_TRUE(has(page("/offers/edit?id=" + std::to_string(id)),
                  "<option value=''>on the expected-by date</option><option value=days selected>"));
  sql("UPDATE offers SET payout_basis = '' WHERE id = " + std::to_string(id));
  // With an empty basis there is no option in the form used for an unknown rule, so an empty basis
  // is not added as a rule of its own.
  EXPECT_FALSE(has(page("/offers/edit?id=" + std::to_string(id)), "<option selected value="));
}

TEST_F(Offers, TheEditPageKeepsARemovedBankOrAccountAndRefusesAFormItCannotFill) {
  const int64_t gone_bank = add_bank("Gone bank");
  const int64_t gone_account = add_account(bank, person, "Gone account");
  const int64_t loose = insert("offers (name, institution_id) VALUES ('Loose', " + std::to_string(gone_bank) + ")");
  const int64_t held = add_offer("Held", gone_account);
  sql("UPDATE institutions SET is_deleted = 1 WHERE id = " + std::to_string(gone_bank) +
      "; UPDATE accounts SET is_deleted = 1 WHERE id = " + std::to_string(gone_account));

  // The removed bank stays as the selected option, labelled as removed, so saving the page
  // unchanged keeps its id.
  const Reply l = page("/offers/edit?id=" + std::to_string(loose));
  EXPECT_TRUE(has(l, "<select name=institution_id required><option value=" + std::to_string(gone_bank) +
                         " selected>&mdash; a removed bank &mdash;</option><option value=1>First &amp; Co</option>"));
  const Reply h = page("/offers/edit?id=" + std::to_string(held));
  // An attached offer's form has no bank field, and the account list marks the removed account as
  // selected.
  EXPECT_FALSE(has(h, "name=institution_id"));
  EXPECT_TRUE(has(h, "<p class=lead>This offer is attached to an account, so its bank follows the account"));
  EXPECT_TRUE(has(h, "<option value=0>&mdash; not opened yet &mdash;</option><option value=" +
                         std::to_string(gone_account) + " selected>&mdash; a removed account &mdash;</option>"));

  // With more accounts than a list holds, the form would detach the offer.
  add_accounts(513, bank, person);
  // The account list cannot be read, so there is no edit form, since saving it would send
  // account_id 0. The disclosure section is still shown.
  const Reply over = page("/offers/edit?id=" + std::to_string(held));
  EXPECT_EQ(over.status, 200);
  EXPECT_TRUE(has(over, "This list could not be read"));
  EXPECT_FALSE(has(over, "action=/offers/edit"));
  EXPECT_TRUE(has(over, "<h2>Disclosure</h2>"));

  // A missing, zero or unknown id sends the browser back to the list, and so does a removed offer,
  // checked below.
  for (const std::string& target : {std::string("/offers/edit"), std::string("/offers/edit?id=0"),
                                    std::string("/offers/edit?id=999")})
    EXPECT_EQ(page(target).location(), "/offers") << target;
  sql("UPDATE offers SET is_deleted = 1 WHERE id = " + std::to_string(loose));
  EXPECT_EQ(page("/offers/edit?id=" + std::to_string(loose)).location(), "/offers");
}

TEST_F(Offers, SavingTheEditPageWritesTheWholeRecordAndMovesTheOffer) {
  const int64_t account = add_account(bank, person, "Checking");
  const int64_t other_bank = add_bank("Second");
  const int64_t id = add_offer("Old");
  Fields form = with(with(full_form(), "id", std::to_string(id)), "account_id", "0");
  // The form moves the offer to the second bank and sets the status to denied, while leaving it
  // unattached.
  form = with(with(form, "status", "denied"), "institution_id", std::to_string(other_bank));
  EXPECT_EQ(post("/offers/edit", form).location(), "/offers");
  EXPECT_EQ(offer(id, kAllColumns),
            "0|" + std::to_string(other_bank) +
                "|2|month_end|2031-01-31|SAVE'900|$900 <checking> bonus|90050|2000|miles|"
                "Deposit $5,000 & keep it 90 days.|2031-06-01||0|denied|seen on a forum|0|1");
  EXPECT_TRUE(logged("offer edited, id " + std::to_string(id)));
  // The account the offer is held by is logged even when it is 0.
  EXPECT_TRUE(logged("offer now held by account 0"));

  // Attached: the form has no bank, so the bank stays.
  form = with(form, "account_id", std::to_string(account));
  form.erase(form.begin());  // institution_id
  EXPECT_EQ(post("/offers/edit", form).location(), "/offers");
  // Attaching keeps the offer's bank as the second bank; it is not changed to the account's bank.
  EXPECT_EQ(offer(id, "account_id, institution_id"), std::to_string(account) + "|" + std::to_string(other_bank));
  EXPECT_TRUE(logged("offer now held by account " + std::to_string(account)));
}

TEST_F(Offers, TheEditPageListsTheOffersDisclosures) {
  const int64_t id = add_offer("With files");
  // Two live files and one removed one. The empty label of the second file is shown as its file
  // name, and the removed one is left out.
  sql("INSERT INTO documents (offer_id, file_name, label, uploaded_on, size_bytes, is_deleted) VALUES "
      "(" + std::to_string(id) + ", 'o1-00112233445566aa.pdf', 'Terms & fees', '2030-05-01', 1025, 0), "
      "(" + std::to_string(id) + ", 'o1-ffeeddccbbaa9988.pdf', '', '2030-05-02', 1024, 0), "
      "(" + std::to_string(id) + ", 'o1-removed.pdf', '', '', 1, 1)");
  const Reply r = page("/offers/edit?id=" + std::to_string(id));
  // 1025 bytes shows as 2 KB and 1024 as 1 KB, so sizes are rounded up to whole KB.
  EXPECT_TRUE(has(r, "<tr><td class=name><a href=/doc?name=o1-00112233445566aa.pdf>Terms &amp; fees</a></td>"
                     "<td>2030-05-01</td><td class=num>2 KB</td><td class=acts>"
                     "<form class=inline method=post action=/offers/doc/delete>"))
      << r.body;
  // Row id 1 is the first document inserted; its delete form sends the offer, the row id and the
  // file name.
  EXPECT_TRUE(has(r, "<input type=hidden name=offer value=" + std::to_string(id) +
                         "><input type=hidden name=id value=1><input type=hidden name=name "
                         "value='o1-00112233445566aa.pdf'><button class=danger>Remove</button>"));
  EXPECT_TRUE(has(r, ">o1-ffeeddccbbaa9988.pdf</a></td><td>2030-05-02</td><td class=num>1 KB</td>"));
  EXPECT_FALSE(has(r, "o1-removed.pdf"));
}

// A later write refused after the first of recording or editing an offer:
// partly_saved_test.cpp.
TEST_F(Offers, AWriteTheDatabaseRefusesStopsTheActionUnloggedWithTheErrorPage) {
  const int64_t id = add_offer("Kept");
  const size_t lines = log_lines();

  // Only the update of is_deleted is refused: removing an offer is that update, as the test below
  // shows with is_deleted 1.
  refuse("UPDATE OF is_deleted", "offers");
  expect_write_refused(post("/offers/delete", {{"id", std::to_string(id)}}));
  // Nothing is marked removed and nothing is logged.
  EXPECT_EQ(offer(id, "is_deleted"), "0");
  EXPECT_EQ(log_lines(), lines);

  // Recording a new offer is an insert, so refusing inserts makes it fail.
  refuse("INSERT", "offers");
  expect_write_refused(post("/offers/new", full_form()));
  EXPECT_EQ(value("SELECT count(*) FROM offers"), "1");
  EXPECT_EQ(log_lines(), lines);
}

TEST_F(Offers, RemovingAnOfferLeavesItsAccountAsItWas) {
  const int64_t account = add_account(bank, person, "Checking");
  const int64_t id = add_offer("Attached", account);
  EXPECT_EQ(post("/offers/delete", {{"id", std::to_string(id)}}).location(), "/offers");
  // Removal only marks the offer removed and keeps its account_id.
  EXPECT_EQ(offer(id, "is_deleted, account_id"), "1|" + std::to_string(account));
  EXPECT_TRUE(logged("offer removed, id " + std::to_string(id)));
  // The account is still live and open after its offer is removed.
  EXPECT_EQ(value("SELECT is_deleted, status FROM accounts WHERE id = " + std::to_string(account)), "0|open");
  EXPECT_FALSE(has(page("/offers"), "Attached"));
  // Without an id nothing is written or logged.
  const size_t lines = log_lines();
  // An empty form is answered with the list, and nothing is written or logged.
  EXPECT_EQ(post("/offers/delete", {}).location(), "/offers");
  EXPECT_EQ(log_lines(), lines);
}

}  // namespace
}  // namespace vh::test
