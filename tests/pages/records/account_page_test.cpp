// The account page in process, against a real database file: who gets the
// page and who the list, the masked values with their escaping, the state,
// balance and annual fee lines, and the sections' rows and marks.
#include <cstdlib>
#include <string>
#include <vector>

#include "pages/records/accounts_fixture.hpp"

namespace vh::test {
namespace {

using namespace vh::web;

// These are the field descriptions the seed route reads its form with: the posted name, the byte
// limit, and the label a length refusal would use. Secrets and notes take the long limit.
constexpr TextField kSeedLabel{"label", kShortTextBytes, "Label"};
constexpr TextField kSeedUpdated{"updated_on", kShortTextBytes, "Updated on"};
constexpr TextField kSeedUsername{"username", kShortTextBytes, "Username"};
constexpr TextField kSeedPassword{"password", kShortTextBytes, "Password"};
constexpr TextField kSeedSecrets{"secrets", kLongTextBytes, "Secrets"};
constexpr TextField kSeedNotes{"notes", kLongTextBytes, "Notes"};

// POST "/test/credential": a credential written through the service, so that
// its values are stored sealed as the application stores them.
Answer seed_credential(Page& p) {
  // The account id and the six text fields go to the add-a-credential statement in this order, so
  // the values are sealed by the same write the application uses.
  const Written w = p.write(stmt::W63_add_a_credential, p.form_int("account"), p.form_text(kSeedLabel),
                            p.form_text(kSeedUpdated), p.form_text(kSeedUsername), p.form_text(kSeedPassword),
                            p.form_text(kSeedSecrets), p.form_text(kSeedNotes));
  // A successful write answers 303 to "/done", and the 303 is all credential() checks. A refused
  // write gets the refusal page.
  return w.ok ? p.redirect("/done") : p.write_refused();
}
// The one route the tests add; credential() swaps it in only for its own post.
const RouteTable kSeedRoutes = {{kPost, "/test/credential", &seed_credential}};

// This follows every masked value in the page: six asterisks in place of the value, then a Show
// button.
constexpr char kShow[] = "\">******</span> <button type=button data-orv-reveal aria-label=Show>Show</button>";

class AccountPage : public AccountsFixture {
 protected:
  Reply account_page(const std::string& id) { return page("/account?id=" + id); }
  // An account opened through the application's own form.
  std::string opened(const std::string& fields) {
    EXPECT_EQ(post("/accounts/new", "csrf=" + csrf_token() + "&institution_id=" + bank + "&entity_id=" + person +
                                        "&label=Opened&" + fields)
                  .status,
              303);
    return sql("SELECT max(id) FROM accounts");
  }
  // Routes are swapped to the seed table for this one post and then set back to the application's
  // routes, which every later page() call needs.
  void credential(const std::string& account_id, const std::string& fields) {
    use_routes(kSeedRoutes);
    EXPECT_EQ(request("POST", "/test/credential", cookies,
                      "csrf=" + csrf_token() + "&account=" + account_id + "&" + fields)
                  .status,
              303);
    use_routes(pages::kRoutes);
  }
  // One fact row with its value only in the data attribute, escaped. An empty value gives an empty
  // attribute and is still masked.
  static std::string masked(const std::string& label, const std::string& escaped) {
    return "<div><dt>" + label + "</dt><dd><span data-orv-secret=\"" + escaped + kShow + "</dd></div>";
  }
  static bool has(const Reply& r, const std::string& text) { return r.body.find(text) != std::string::npos; }
};

// A missing, zero, malformed, removed, unknown or negative id all redirect to the list, and the
// redirect sets no Cache-Control. "-" + live checks that a negative id is refused even though its
// digits name a live account.
TEST_F(AccountPage, OnlyALiveAccountIsShownAndNeverKeptByTheBrowser) {
  const std::string live = account("live");
  const std::string removed = account("removed", ", is_deleted", ", 1");
  for (const std::string& target : std::vector<std::string>{"/account", "/account?id=0", "/account?id=x1",
                                                          "/account?id=" + removed, "/account?id=99",
                                                          "/account?id=-" + live}) {
    SCOPED_TRACE(target);
    const Reply r = page(target);
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.location(), "/accounts");
    EXPECT_EQ(r.header("Cache-Control"), "");
  }
  const Reply r = account_page(live);
  EXPECT_EQ(r.status, 200);
  // The page itself carries exactly one Cache-Control header, no-store.
  EXPECT_EQ(r.headers("Cache-Control"), std::vector<std::string>{"no-store"});
  EXPECT_TRUE(has(r, "<title>Account &middot; Varnholt</title>"));
  // The heading is the account's label, followed by the edit link, with the bank as the first
  // fact.
  EXPECT_TRUE(has(r, "<h2>live</h2><p class=foot><a class=button href=/account/edit?id=" + live +
                         ">Edit this account</a></p><dl class=facts><div><dt>Bank</dt><dd>First Bank</dd></div>"));
}

TEST_F(AccountPage, NumbersAndCredentialsAreMaskedAndEscapedInTheAttribute) {
  // The numbers decode to a"b<c&d'e and >021, so each of the five HTML-special characters must
  // come out as an entity inside the attribute.
  const std::string id = opened("account_number=a%22b%3Cc%26d%27e&routing_number=%3E021");
  // Three credentials are added: one with every value, two with only a username. Each must keep
  // its own date.
  credential(id, "label=Web&updated_on=2024-01-05&username=ann%26co&password=p%22w&secrets=first+pet&notes=n1");
  credential(id, "label=App&updated_on=2024-02-06&username=u2&password=&secrets=&notes=");
  credential(id, "label=Old&updated_on=2024-03-07&username=u3&password=&secrets=&notes=");
  const Reply r = account_page(id);
  ASSERT_EQ(r.status, 200);
  // The routing number is listed before the account number.
  EXPECT_TRUE(has(r, "<details><summary>Account and routing numbers</summary><p class=foot>Each number is hidden "
                     "until you click Show.</p><dl class=facts>" + masked("Routing number", "&gt;021") +
                     masked("Account number", "a&quot;b&lt;c&amp;d&#39;e") + "</dl></details>"));
  // Each credential with its own values and its own date, though the list is read again after each.
  EXPECT_TRUE(has(r, "<h2>Credentials</h2><details><summary>Web</summary><dl class=facts>" +
                         masked("Username", "ann&amp;co") + masked("Password", "p&quot;w") +
                         masked("Secret words", "first pet") + masked("Notes", "n1") +
                         "<div><dt>Updated</dt><dd>2024-01-05</dd></div></dl><a class=button href=/cred/edit?account=" +
                         id + "&amp;id=1>Edit</a> <form class=inline method=post action=/cred/delete>"
                         "<input type=hidden name=csrf value=" + csrf_token() + "><input type=hidden name=account "
                         "value=" + id + "><input type=hidden name=id value=1><button class=danger>Remove</button>"
                         "</form></details><details><summary>App</summary>"));
  EXPECT_TRUE(has(r, masked("Username", "u2")));
  EXPECT_TRUE(has(r, "<div><dt>Updated</dt><dd>2024-02-06</dd></div>"));
  // Empty values are still shown as masked rows, not left out.
  EXPECT_TRUE(has(r, masked("Username", "u3") + masked("Password", "") + masked("Secret words", "") +
                         masked("Notes", "") + "<div><dt>Updated</dt><dd>2024-03-07</dd></div>"));
  EXPECT_TRUE(has(r, "</details><p class=foot>Each value above is hidden until you click Show.</p>"));
  // No value stands in clear anywhere else on the page.
  EXPECT_EQ(r.body.find("ann&amp;co<"), std::string::npos);
  EXPECT_EQ(r.body.find("first pet<"), std::string::npos);
}

// The values are sealed under the key in force at the start. The later setenv changes the key the
// page opens them with, so neither the numbers nor the credential can be read.
TEST_F(AccountPage, SealedValuesThatAnotherKeyCannotOpenAreSaidToBeUnreadable) {
  const std::string id = opened("account_number=987654321&routing_number=021000021");
  credential(id, "label=Web&updated_on=2024-01-05&username=ann&password=pw&secrets=&notes=");
  const std::string numbers_notice = "<p class=msg>The account and routing numbers cannot be read";
  const std::string credential_notice = "<p class=msg>This credential's values cannot be read";
  // Under the key they were sealed with, neither notice is shown.
  const Reply right = account_page(id);
  EXPECT_FALSE(has(right, numbers_notice));
  EXPECT_FALSE(has(right, credential_notice));

  // The third argument, 1, overwrites any value already set.
  setenv("VARNHOLT_DB_KEY", "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100", 1);
  const Reply r = account_page(id);
  ASSERT_EQ(r.status, 200);
  // The numbers' list is left empty and the notice follows it, in place of any masked row.
  EXPECT_TRUE(has(r, "Show.</p><dl class=facts></dl>" + numbers_notice));
  // The credential keeps its heading and its date, which are not sealed, and gets its own notice.
  EXPECT_TRUE(has(r, "<details><summary>Web</summary><dl class=facts><div><dt>Updated</dt><dd>2024-01-05</dd></div>"
                     "</dl>" + credential_notice));
  // No masked span is left anywhere on the page.
  EXPECT_EQ(r.body.find("<span data-orv-secret="), std::string::npos);
  // An account with no numbers saved has nothing sealed to open.
  EXPECT_FALSE(has(account_page(account("plain")), numbers_notice));
}

// Each case opens an account with extra columns and, where deposit_cents is nonzero, adds a
// deposit and a removed fee. The balance is opening plus deposit: 1000 + 500 = 1500 equals the
// 1500 minimum and reads "clear", while 999 + 500 = 1499 reads "below". The removed 700 fee never
// counts.
TEST_F(AccountPage, TheBalanceLineAgainstTheFeeMinimum) {
  const struct {
    const char* label;
    std::string columns, values;
    int deposit_cents;
    std::string line;  // empty: no balance line at all
  } cases[] = {
      {"at the minimum", ", opening_balance_cents, fee_min_balance_cents", ", 1000, 1500", 500,
       "<p class=bal>Balance now <strong>$15.00</strong> &mdash; clear of the $15.00 minimum</p>"},
      {"a cent below", ", opening_balance_cents, fee_min_balance_cents", ", 999, 1500", 500,
       "<p class=bal>Balance now <strong>$14.99</strong> &mdash; <span class='pill late'>below the $15.00 "
       "minimum</span></p>"},
      {"no minimum, no entries", ", opening_balance_cents", ", 250000", 0,
       "<p class=bal>Balance now <strong>$2,500.00</strong></p>"},
      {"closed", ", status, opening_balance_cents", ", 'closed', 100", 0, ""},
      {"a card", ", kind, opening_balance_cents", ", 'business credit', 100", 0, ""},
      {"everyday", ", everyday, opening_balance_cents", ", 1, 100", 0, ""},
  };
  // With no minimum, 250000 cents reads "$2,500.00" with a thousands comma and no minimum clause.
  // A closed account, an account of kind "business credit" and an everyday account get no balance
  // line at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = account(c.label, c.columns, c.values);
    if (c.deposit_cents != 0) {
      // The deposit counts toward the balance; the fee below is inserted already removed.
      insert("transactions", "account_id, kind, amount_cents", id + ", 'deposit', " + std::to_string(c.deposit_cents));
      insert("transactions", "account_id, kind, amount_cents, is_deleted", id + ", 'fee', 700, 1");
    }
    const Reply r = account_page(id);
    if (c.line.empty()) {
      EXPECT_EQ(r.body.find("Balance now"), std::string::npos);
    } else {
      EXPECT_TRUE(has(r, c.line));
    }
  }
}

TEST_F(AccountPage, TheCardFactsTheStateLineAndTheAnnualFeeLine) {
  const std::string plain = account("plain");
  // A plain account has neither an annual fee nor a statement day, and shows no Annual fee row.
  EXPECT_EQ(account_page(plain).body.find("<dt>Annual fee</dt>"), std::string::npos);
  const std::string day_only = account("day only", ", statement_close_day", ", 17");
  // Either a statement day or a fee brings both rows: a day alone shows a $0.00 fee.
  EXPECT_TRUE(has(account_page(day_only), "<div><dt>Clawback until</dt><dd></dd></div><div><dt>Annual fee</dt><dd>"
                                          "$0.00</dd></div><div><dt>Statement closes</dt><dd>day 17</dd></div></dl>"));
  const std::string fee_only = account("fee only", ", annual_fee_cents", ", 9500");
  // A fee alone shows the statement closing on "day 0".
  EXPECT_TRUE(has(account_page(fee_only), "<dd>$95.00</dd></div><div><dt>Statement closes</dt><dd>day 0</dd>"));

  // A card opened on this day some years ago: its fee lands today.
  const std::string card = account("card", ", kind, annual_fee_cents, opened_on",
                                   ", 'credit', 9500, date('now', '-3 years')");
  // The payout is set nine days ahead; date_in(9) renders that same day in the expected text.
  offer(card, ", expected_by", ", " + days(9));
  const Reply r = account_page(card);
  // The order is notes, then the state pill with the payout date, then the annual fee line, all
  // before the first details section.
  EXPECT_TRUE(has(r, "<h2>Notes</h2><p class=notes></p><p class=bal><span class=pill data-s='open'>open</span> "
                     "&middot; payout due " + date_in(9) + " (9 days)</p><p class=bal>Annual fee <strong>$95.00"
                     "</strong> lands on <strong>" + date_in(0) + "</strong> &mdash; 0 days</p><details>"));
  // A closed card has no fee to come; an account with no payout date only its pill.
  run("UPDATE accounts SET status = 'closed' WHERE id = " + card);
  EXPECT_TRUE(has(account_page(card), "<p class=notes></p><p class=bal><span class=pill data-s='closed'>closed</span>"
                                      " &middot; payout due " + date_in(9) + " (9 days)</p><details>"));
  // With no offer, the state line is only its pill, reading "no offer".
  EXPECT_TRUE(has(account_page(plain), "<p class=bal><span class=pill data-s='no offer'>no offer</span></p>"));
}

TEST_F(AccountPage, TheSectionsRowsTheirMarksAndAListThatCannotBeRead) {
  const std::string id = account("full");
  // The offer's 90000 cents show as $900.00, and its 500 points as they are.
  const std::string linked = offer(id, ", reward_cents, reward_points, expected_by, status",
                                   ", 90000, 500, '2024-05-01', 'open'");
  // This requirement is done, yet its due date passed a day ago, so its row is still marked
  // danger. Its target of 50000 reads $500.00, and type 2 reads "Direct deposits".
  insert("requirements", "account_id, offer_id, type_id, label, target_cents, target_count, window_days, due_on, status",
         id + ", " + linked + ", 2, 'DDs', 50000, 5, 90, " + days(-1) + ", 'done'");
  // Type 7 with no offer shows as "Enrol or opt in" and "not linked".
  insert("requirements", "account_id, type_id, label, status", id + ", 7, 'Enrol', 'open'");
  // Both deposits' turn-off day passed two days ago; only the active one is marked.
  insert("direct_deposits", "account_id, source, amount_cents, cadence, turn_off_by, status",
         id + ", 'Payroll', 50000, 'biweekly', " + days(-2) + ", 'active'");
  insert("direct_deposits", "account_id, source, turn_off_by, status", id + ", 'Side job', " + days(-2) + ", 'off'");
  // Four documents of 0, 1, 1024 and 1025 bytes; the one of size 1 gets an empty label.
  for (const std::string size : {"0", "1", "1024", "1025"}) {
    insert("documents", "account_id, file_name, label, size_bytes", id + ", 'a1-" + size + ".pdf', '" +
                                                                      (size == "1" ? "" : "Doc " + size) + "', " + size);
  }
  const Reply r = account_page(id);
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(has(r, "<tr><td class=name>Bonus</td><td class=num>$900.00</td><td class=num>500</td><td>2024-05-01"
                     "</td><td>open</td><td></td><td class=acts><a class=button href=/offer/edit?account=" + id +
                     "&amp;id=" + linked + ">Edit</a> <form class=inline method=post action=/offer/posted>"));
  // The offer's posted form carries the fixture's bank as a hidden field.
  EXPECT_TRUE(has(r, "<input type=hidden name=institution_id value=" + bank + ">"));
  // Requirements: done first; a passed due date is marked whatever the status; the linked offer's name.
  EXPECT_TRUE(has(r, "<th>Type</th><th>What</th><th>For</th><th>Amount</th>"));
  EXPECT_TRUE(has(r, "<tr class=danger><td class=name>Direct deposits</td><td>DDs</td><td>Bonus</td><td class=num>"
                     "$500.00</td><td class=num>5</td><td class=num>90</td><td>" + date_in(-1) +
                     "</td><td class=day>1 day ago</td><td>done</td>"));
  EXPECT_TRUE(has(r, "<tr><td class=name>Enrol or opt in</td><td>Enrol</td><td><span class=none>not linked</span>"));
  // The add form's offer select lists the linked offer after "not linked".
  EXPECT_TRUE(has(r, "<option value=0>&mdash; not linked &mdash;</option><option value=" + linked + ">Bonus</option>"));
  // Direct deposits: late only while active.
  EXPECT_TRUE(has(r, "<tr class=danger><td class=name>Payroll</td><td class=num>$500.00</td><td>biweekly</td><td></td><td>" +
                     date_in(-2) + "</td><td class=day>2 days ago</td><td>active</td><td></td><td class=acts>"));
  EXPECT_TRUE(has(r, "<tr><td class=name>Side job</td>"));
  // Documents: sizes in whole kibibytes rounded up; an unlabelled one shows its stored name.
  EXPECT_TRUE(has(r, "<a href=/doc?name=a1-0.pdf>Doc 0</a></td><td></td><td class=num>0 KB</td>"));
  EXPECT_TRUE(has(r, "<a href=/doc?name=a1-1.pdf>a1-1.pdf</a></td><td></td><td class=num>1 KB</td>"));
  EXPECT_TRUE(has(r, ">Doc 1024</a></td><td></td><td class=num>1 KB</td>"));
  // The fourth document inserted has id 4, and its remove form carries both that id and its stored
  // name.
  EXPECT_TRUE(has(r, ">Doc 1025</a></td><td></td><td class=num>2 KB</td><td class=acts><form class=inline "
                     "method=post action=/doc/delete><input type=hidden name=csrf value=" + csrf_token() +
                     "><input type=hidden name=account value=" + id + "><input type=hidden name=id value=4>"
                     "<input type=hidden name=name value=a1-1025.pdf><button class=danger>Remove</button></form>"));
  // With no entries, the ledger says so.
  EXPECT_TRUE(has(r, "<h2>Ledger</h2><p class=none>Nothing recorded yet.</p>"));

  // A ledger longer than the host answers is said to be unreadable, never empty.
  run(numbered(513) + "INSERT INTO transactions (account_id, amount_cents) SELECT " + id + ", i FROM k");
  const Reply over = account_page(id);
  EXPECT_EQ(over.status, 200);
  EXPECT_TRUE(has(over, "<h2>Ledger</h2><p class=msg>This list could not be read"));
  EXPECT_EQ(over.body.find("Nothing recorded yet."), std::string::npos);
  // The other sections are still drawn after the ledger's notice.
  EXPECT_TRUE(has(over, "<h2>Documents</h2><table>"));
}

}  // namespace
}  // namespace vh::test
