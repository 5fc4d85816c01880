// Opening an account in process, against a real database file: the form and
// what it offers, the action's checks in their order (each refusal writes and
// logs nothing), the offer that is attached only while live and unattached,
// and writes the database refuses.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pages/records/accounts_fixture.hpp"

namespace vh::test {
namespace {

// The title of the page a field check refuses with, status 400. The two offer refusals answer
// instead with the opening form's own title and a Back link, so each case states which of the two
// it expects.
constexpr char kNotSavedTitle[] = "<title>Not saved &middot; Varnholt</title>";

// Every test here starts from the fixture's bank, person and session token. Posts, page reads, SQL
// snapshots and inserted rows go through the AccountsFixture helpers, and the log is read back as
// text to see what an action recorded.
class OpeningAnAccount : public AccountsFixture {
 protected:
  // A form that passes every check, with some fields changed or added.
  std::string form(std::initializer_list<std::pair<std::string, std::string>> changes = {}) const {
    // These five fields pass every check: the token, the fixture's bank and person, a label and an
    // opening day. The '+' in the label is a URL-encoded space, so it is stored as "Checking
    // ...4471", as the storing test expects.
    std::vector<std::pair<std::string, std::string>> fields = {
        {"csrf", csrf_token()}, {"institution_id", bank}, {"entity_id", person},
        {"label", "Checking+...4471"}, {"opened_on", "2024-01-02"}};
    for (const auto& change : changes) {
      // Only the first field of that name is changed, and a name not among the five is appended
      // after opened_on. So form({{"kind", "x"}}) adds "&kind=x" at the end, while form({{"label",
      // ""}}) keeps label in third place with an empty value.
      auto same = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == change.first; });
      if (same != fields.end()) {
        same->second = change.second;
      } else {
        fields.push_back(change);
      }
    }
    std::string body;
    // Values go in as given, never encoded, so callers pass them already URL-encoded, as in
    // "line+one%0Aline+two". The first field gets no leading '&', which lets tests append
    // "&offer_id=..." to form() directly.
    for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + value;
    return body;
  }
  Reply open(const std::string& fields) { return post("/accounts/new", fields); }
  // The count comes back as text, so it is compared with strings such as "0" and "1", and a
  // before/after pair shows whether any row was added.
  std::string accounts() const { return sql("SELECT count(*) FROM accounts"); }
  // One "id:account_id" pair per offer, removed ones included. An offer no account holds reads as
  // "id:0", so comparing this before and after shows whether any offer was attached.
  std::string holders() const { return sql("SELECT group_concat(id || ':' || account_id, ' ') FROM offers"); }
  // The options of the form's offer select.
  std::string offer_options() {
    const std::string body = page("/accounts/new").body;
    const size_t start = body.find("<select name=offer_id>");
    // The text runs from the offer select's opening tag up to, but not including, "</select>",
    // which is why the expected value in the storing test ends on the last option. A page with no
    // offer select gives an empty string.
    return start == std::string::npos ? "" : body.substr(start, body.find("</select>", start) - start);
  }
  // The paragraph a refusal page puts its sentence in. too_long builds the one sentence every
  // length refusal shares, naming the field by its label.
  static std::string reason(const std::string& sentence) { return "<p class=msg>" + sentence + "</p>"; }
  static std::string too_long(const std::string& label) {
    return reason(label + " is too long to save. Shorten it and save again.");
  }
};

// Three offers are made: one held by an account, the unheld card offer the query names, and a
// removed one. A select listing exactly "none" and the card offer shows that the held one and the
// removed one are left out.
TEST_F(OpeningAnAccount, TheFormOffersOnlyUnusedOffersAndPreselectsFromTheQuery) {
  const std::string other_bank = insert("institutions", "name", "'Second Bank'");
  offer(account("holder"));
  // The extra columns and values are passed with a leading comma and appended to the insert; "0"
  // as the account makes the offer unheld.
  const std::string loose = offer("0", ", is_card", ", 1");
  offer("0", ", is_deleted", ", 1");
  const Reply r = page("/accounts/new?offer=" + loose + "&institution=" + other_bank + "&type=card");
  ASSERT_EQ(r.status, 200);
  // Only the offer no account holds, and the one the query names is selected.
  EXPECT_NE(r.body.find("<label>For which offer<select name=offer_id><option value=0>&mdash; none &mdash;</option>"
                        "<option value=" + loose + " selected>First Bank &mdash; Bonus</option></select></label>"),
            std::string::npos);
  // The query's institution preselects the second bank rather than the fixture's first.
  EXPECT_NE(r.body.find("<option value=" + other_bank + " selected>Second Bank</option>"), std::string::npos);
  EXPECT_NE(r.body.find("<select name=entity_id required><option value=" + person + ">Ann</option></select>"),
            std::string::npos);
  // type=card in the query fills the kind input with "credit".
  EXPECT_NE(r.body.find("<input name=kind list=acckinds value=credit>"), std::string::npos);
  // A capital, a plural or a repetition of "card" does not count: each leaves the default kind
  // "checking".
  for (const char* type : {"Card", "cards", "cardcardcardcardcard"}) {
    EXPECT_NE(page(std::string("/accounts/new?type=") + type).body.find("list=acckinds value=checking>"),
              std::string::npos)
        << type;
  }
}

// With neither people nor banks, the page answers 200 with a single notice naming only the missing
// owner, and no form. The missing bank is not listed.
TEST_F(OpeningAnAccount, WithNobodyToOwnItOnlyThatIsSaid) {
  run("DELETE FROM entities; DELETE FROM institutions");
  const Reply r = page("/accounts/new");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<main><div class=card><p class=lead>Before an account can be opened:</p><ul><li>nobody to "
                        "own it &mdash; <a href=/entities>add a person</a></li></ul></div></main>"),
            std::string::npos);
  // People but no banks: the form, with an empty bank select.
  person = insert("entities", "name", "'Bo'");
  // A person is enough for the form: with no banks it still appears, its required bank select
  // empty.
  EXPECT_NE(page("/accounts/new").body.find("<select name=institution_id required></select>"), std::string::npos);
}

// Each check refuses in its turn and writes nothing: every case also carries
// a fault that a later check would report.
TEST_F(OpeningAnAccount, TheChecksRefuseInTheirOrderAndWriteNothing) {
  // Each of these rows gives one offer refusal. An offer held by a live account and one held by a
  // removed account both count as used. An unheld removed offer counts as no longer recorded.
  const std::string held = offer(account("holder"));
  const std::string held_by_removed = offer(account("removed holder", ", is_deleted", ", 1"));
  const std::string removed_offer = offer("0", ", is_deleted", ", 1");
  const std::string removed_bank = insert("institutions", "name, is_deleted", "'Gone Bank', 1");
  // 513 bytes is too long for each short field the cases try, and 4,097 is too long for notes. The
  // same long_text also fails the date checks, which shows that for a date field the length
  // refusal comes first.
  const std::string long_text(513, 'x'), long_notes(4'097, 'n');
  const std::string not_a_date = reason("That date is not a real calendar date. Use YYYY-MM-DD.");
  const std::string bad_amount =
      reason("That amount is not valid. Use digits with at most two decimals, like 12.50. No sign and no letters.");
  const std::string used = reason("That offer is already used by another account. Pick an unused offer.");
  const std::string gone = reason("That offer is no longer recorded. Pick an unused offer.");
  const std::string expired = "<title>That form has expired &middot; Varnholt</title>";
  const std::string opening = "<title>Open an account &middot; Varnholt</title>";
  // Read top to bottom, the cases give the check order. First the token, the bank and the person.
  // Then the lengths and dates of label, kind, opening day, safe-on day, clawback day, account and
  // routing numbers and notes, then the three amounts, the statement day, the required fields, and
  // last the offer. For example, "no such bank" also names person 99, yet the bank is reported. A
  // missing label, bank or person is not a 400 page but a silent 303 to /accounts.
  const struct {
    const char* what;
    std::string fields;
    int status;
    std::string title, shown;
  } cases[] = {
      {"no token", "institution_id=99&entity_id=99", 403, expired, ""},
      {"no such bank", form({{"institution_id", "99"}, {"entity_id", "99"}}), 400, kNotSavedTitle,
       reason("That bank does not exist.")},
      {"a removed bank", form({{"institution_id", removed_bank}}), 400, kNotSavedTitle,
       reason("That bank does not exist.")},
      {"no such person", form({{"entity_id", "99"}, {"opened_on", "2024-02-30"}}), 400, kNotSavedTitle,
       reason("That person does not exist.")},
      {"a long label", form({{"label", long_text}, {"kind", long_text}, {"opened_on", "x"}}), 400, kNotSavedTitle,
       too_long("Label")},
      {"a long kind", form({{"kind", long_text}, {"opened_on", "x"}}), 400, kNotSavedTitle, too_long("Kind")},
      {"no such opening day, no label", form({{"label", ""}, {"opened_on", "2024-02-30"}, {"stmt_day", "99"}}), 400,
       kNotSavedTitle, not_a_date},
      {"a long opening day", form({{"opened_on", long_text}, {"safe_on", "x"}}), 400, kNotSavedTitle,
       too_long("Opened on")},
      {"safe on no date", form({{"safe_on", "2024-13-01"}, {"clawback", "x"}}), 400, kNotSavedTitle, not_a_date},
      {"a long safe-on day", form({{"safe_on", long_text}}), 400, kNotSavedTitle, too_long("Safe to close on")},
      {"clawback no date", form({{"clawback", "tomorrow"}, {"notes", long_notes}}), 400, kNotSavedTitle, not_a_date},
      {"a long clawback", form({{"clawback", long_text}}), 400, kNotSavedTitle, too_long("Clawback until")},
      {"a long account number", form({{"account_number", long_text}, {"opening", "x"}}), 400, kNotSavedTitle,
       too_long("Account number")},
      {"a long routing number", form({{"routing_number", long_text}}), 400, kNotSavedTitle,
       too_long("Routing number")},
      {"long notes", form({{"notes", long_notes}, {"opening", "1.234"}}), 400, kNotSavedTitle, too_long("Notes")},
      {"three decimals", form({{"opening", "1.234"}, {"stmt_day", "32"}}), 400, kNotSavedTitle, bad_amount},
      {"a bad monthly fee", form({{"monthly", "-5"}, {"stmt_day", "32"}}), 400, kNotSavedTitle, bad_amount},
      {"a bad annual fee", form({{"annual_fee", "9,50"}, {"stmt_day", "32"}}), 400, kNotSavedTitle, bad_amount},
      {"statement day 32", form({{"stmt_day", "32"}, {"offer_id", held}}), 400, kNotSavedTitle,
       reason("The statement day must be a number from 1 to 31.")},
      {"no label", form({{"label", ""}, {"offer_id", held}}), 303, "", ""},
      {"no bank", form({{"institution_id", "0"}}), 303, "", ""},
      {"no person", form({{"entity_id", ""}}), 303, "", ""},
      {"an offer another account holds", form({{"offer_id", held}}), 400, opening, used},
      {"an offer a removed account holds", form({{"offer_id", held_by_removed}}), 400, opening, used},
      {"a removed offer", form({{"offer_id", removed_offer}}), 400, opening, gone},
      {"no such offer", form({{"offer_id", "999"}}), 400, opening, gone},
  };
  // The snapshots are taken after all the setup rows, so any write by a refused case shows as a
  // difference at the end.
  const std::string before = accounts(), offers_before = holders();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = open(c.fields);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 303) {
      EXPECT_EQ(r.location(), "/accounts");
    }
    // find returns position 0 for an empty string, so the 303 cases, whose title and shown are
    // empty, check only status and location.
    EXPECT_NE(r.body.find(c.title), std::string::npos);
    EXPECT_NE(r.body.find(c.shown), std::string::npos);
    // Only the offer refusals, which answer with the form's title, carry the Back button to a
    // fresh form.
    if (c.title == opening) {
      EXPECT_NE(r.body.find("<p><a class=button href=/accounts/new>Back</a></p>"), std::string::npos);
    }
  }
  EXPECT_EQ(accounts(), before);
  EXPECT_EQ(holders(), offers_before);
  // No case may log an opening, including "no token" and the 303 cases, which leave no page to
  // inspect.
  EXPECT_EQ(log_text().find("account opened"), std::string::npos);
}

// Amounts are dollars turned into cents: opening 1234.5 gives 123450, fee_min 1500 gives 150000,
// annual_fee 95 gives 9500, and the empty monthly fee gives 0. The empty kind stays empty, the
// account is open and not removed, and %0A in the notes is stored as a newline.
TEST_F(OpeningAnAccount, OnAnOfferStoresEveryFieldAttachesTheOfferAndLogsBoth) {
  const std::string loose = offer("0");
  const Reply r = open(form() + "&kind=&opening=1234.5&fee_min=1500&monthly=&annual_fee=95&stmt_day=31" +
                       "&safe_on=2024-07-01&clawback=2024-09-30&notes=line+one%0Aline+two&account_number=0012" +
                       "&routing_number=0210&everyday=1&offer_id=" + loose);
  ASSERT_EQ(r.status, 303);
  // This is the only account so far, so the highest id is the one just written, and the redirect
  // goes to its page.
  const std::string id = sql("SELECT max(id) FROM accounts");
  EXPECT_EQ(r.location(), "/account?id=" + id);
  EXPECT_EQ(sql("SELECT institution_id, entity_id, label, kind, opened_on, closed_on, status, opening_balance_cents, "
                "fee_min_balance_cents, monthly_fee_cents, safe_to_close_on, clawback_until, notes, everyday, "
                "is_deleted, annual_fee_cents, statement_close_day FROM accounts WHERE id = " + id),
            bank + "|" + person + "|Checking ...4471||2024-01-02||open|123450|150000|0|2024-07-01|2024-09-30|"
            "line one\nline two|1|0|9500|31");
  // The numbers are stored sealed, and read back as typed.
  EXPECT_EQ(sql("SELECT account_number LIKE 'v1:%' AND routing_number LIKE 'v1:%' FROM accounts WHERE id = " + id),
            "1");
  // The page holds the sealed number opened again, inside the Show attribute, with its leading
  // zeros kept as typed.
  EXPECT_NE(page("/account?id=" + id).body.find("<span data-orv-secret=\"0012\">"), std::string::npos);
  EXPECT_EQ(holders(), loose + ":" + id);
  const std::string log = log_text();
  // The offer must be logged as attached after the account's opening line, so the next search
  // starts at that line.
  const size_t opened = log.find(" | account opened, id " + id + " ");
  ASSERT_NE(opened, std::string::npos) << log;
  EXPECT_NE(log.find(" | offer attached, id " + loose + " ", opened), std::string::npos) << log;

  // The offer is used now: no longer offered, and a second opening on it is refused.
  EXPECT_EQ(offer_options(), "<select name=offer_id><option value=0>&mdash; none &mdash;</option>");
  // A second opening on the now-held offer is refused with 400. The offer stays with the first
  // account, and no second account is written.
  EXPECT_EQ(open(form() + "&offer_id=" + loose).status, 400);
  EXPECT_EQ(holders(), loose + ":" + id);
  EXPECT_EQ(accounts(), "1");

  // Without an offer: one line; an empty statement day reads 0, an empty opening day stays empty.
  const Reply plain = open(form({{"stmt_day", ""}, {"opened_on", ""}}));
  ASSERT_EQ(plain.status, 303);
  const std::string second = sql("SELECT max(id) FROM accounts");
  // An empty statement day is stored as 0, while the empty opening day and the absent kind stay
  // empty strings.
  EXPECT_EQ(sql("SELECT kind, opened_on, statement_close_day FROM accounts WHERE id = " + second), "||0");
  EXPECT_NE(log_text().find(" | account opened, id " + second + " "), std::string::npos);
  // The search starts at the end of the log read before this opening, so it sees only lines this
  // offerless opening added.
  EXPECT_EQ(log_text().find("offer attached", log.size()), std::string::npos);
}

// With 513 offers, the list an offer_id is checked against cannot be read. The action answers 500
// before any write rather than treating offer 1 as absent.
TEST_F(OpeningAnAccount, WhenTheOffersCannotBeReadNothingIsWritten) {
  many_offers(513);  // one row more than the host answers
  const Reply r = open(form() + "&offer_id=1");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("<p class=msg>The offers could not be read, so the account was not opened. Try again.</p>"),
            std::string::npos);
  EXPECT_EQ(accounts(), "0");
  // No offer, offer 1 included, was attached to anything.
  EXPECT_EQ(sql("SELECT count(*) FROM offers WHERE account_id <> 0"), "0");
  EXPECT_EQ(log_text().find("account opened"), std::string::npos);
  // Without an offer the list is not needed.
  EXPECT_EQ(open(form()).status, 303);
}

TEST_F(OpeningAnAccount, AWriteTheDatabaseRefusesIsNeverAnsweredOrLoggedAsDone) {
  const std::string loose = offer("0");
  run("CREATE TRIGGER refuse_accounts BEFORE INSERT ON accounts BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // With an offer posted, the refused insert must leave that offer unheld and log no opening.
  const Reply r = open(form() + "&offer_id=" + loose);
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("<p class=msg>The database refused this change, so it was not saved.</p>"),
            std::string::npos);
  EXPECT_EQ(accounts(), "0");
  EXPECT_EQ(log_text().find("account opened"), std::string::npos);
  // A refused attachment after the account went in: tests/records/partly_saved_test.cpp.
}

}  // namespace
}  // namespace vh::test
