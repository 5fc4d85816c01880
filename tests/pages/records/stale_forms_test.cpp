// Forms posted from a tab that has gone stale: the actions that change an
// account or one of its records (close and edit an account; tick, reopen and
// edit a requirement; mark posted and edit an offer; turn off and edit a
// direct deposit; edit a credential) posted for a record whose account was
// removed in another tab, for an id that names no live record, or none. Each
// is sent to the Accounts list and writes and logs nothing, so the
// dashboard stays as it was; on a live account's record each does its work.
// The offer forms of the Offers page and the account page's offer add
// refuse a bank or holder that is not there, and keep the offer's own even
// once removed; the offer edit page saves nothing for an offer that is gone,
// and nothing from a page loaded before the offer's holder was changed
// elsewhere (the fingerprint its page carries covers the holder). A
// requirement's edit and a document's upload link only a live offer of
// their own account, or none.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/records/accounts_fixture.hpp"
#include "pages/records/multipart_form.hpp"

namespace vh::test {
namespace {

constexpr char kNotSaved[] = "<title>Not saved &middot; Varnholt</title>";
constexpr char kRefused[] = "<p class=msg>The database refused this change, so it was not saved.</p>";
constexpr char kNoBank[] = "<p class=msg>That bank does not exist.</p>";
constexpr char kNoHolder[] =
    "<p class=msg>Held by which account names an account that does not exist. Choose another one and save "
    "again.</p>";
constexpr char kNotTheAccounts[] = "<p class=msg>That offer is not one of this account&#39;s.</p>";
constexpr char kHolderChanged[] =
    "<p class=msg>Since this page was loaded, the offer was changed, in another tab or window or by an earlier "
    "save from this page, so nothing was saved. Open it again and make the change there.</p>";

// The records of one account, by kind.
enum Kind { kAccount, kRequirement, kOffer, kDeposit, kCredential };
struct Records {
  std::string ids[5];
};

// One action: where it posts, its fields ("{id}" the record, "{account}" the
// account the form posts), the record it acts on, and its log line's text
// before the record's id.
struct Action {
  const char* path;
  const char* fields;
  Kind kind;
  const char* logged;
};
constexpr Action kActions[] = {
    {"/account/close", "id={id}&closed_on=2024-05-01", kAccount, "account closed, id "},
    {"/account/edit", "id={id}&institution_id={bank}&entity_id={person}&label=Edited", kAccount,
     "account edited, id "},
    {"/req/done", "account={account}&id={id}&on=2024-05-01", kRequirement, "requirement completed, id "},
    {"/req/reopen", "account={account}&id={id}", kRequirement, "requirement reopened, id "},
    {"/req/edit", "account={account}&id={id}&type_id=2&label=Edited", kRequirement, "req edited, id "},
    {"/offer/posted", "account={account}&id={id}&posted_on=2024-05-01&amount=700", kOffer,
     "offer marked posted, id "},
    {"/offer/edit", "account={account}&id={id}&name=Edited&reward=700&status=open", kOffer, "offer edited, id "},
    {"/dd/off", "account={account}&id={id}&on=2024-05-01", kDeposit, "direct deposit turned off, id "},
    {"/dd/edit", "account={account}&id={id}&source=Edited", kDeposit, "dd edited, id "},
    {"/cred/edit", "account={account}&id={id}&label=Edited", kCredential, "cred edited, id "},
};
constexpr const char* kTables[] = {"accounts", "requirements", "offers", "direct_deposits", "credentials"};

// The dashboard's "In flight" total.
std::string in_flight(const std::string& dashboard) {
  constexpr std::string_view kTotal = "<b>In flight</b><p>";
  const size_t at = dashboard.find(kTotal);
  if (at == std::string::npos) return "none";
  const size_t from = at + kTotal.size();
  return dashboard.substr(from, dashboard.find('<', from) - from);
}

std::string replaced(std::string text, const std::string& name, const std::string& value) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
  return text;
}

class StaleForms : public AccountsFixture {
 protected:
  void SetUp() override {
    AccountsFixture::SetUp();
    live = records_of(account("Checking"));
    removed = records_of(account("Removed in another tab"));
    run("UPDATE accounts SET is_deleted = 1 WHERE id = " + removed.ids[kAccount]);
    // Records removed from the live account: ids that name no live record.
    gone = records_of(live.ids[kAccount]);
    for (Kind kind : {kRequirement, kOffer, kDeposit, kCredential})
      run(std::string("UPDATE ") + kTables[kind] + " SET is_deleted = 1 WHERE id = " + gone.ids[kind]);
  }

  // An open offer of $700.00 due yesterday, a requirement due in five days,
  // a deposit to turn off in five, and a credential, all on the account: each
  // is listed on the dashboard while it stands.
  Records records_of(const std::string& account_id) {
    Records r;
    r.ids[kAccount] = account_id;
    r.ids[kRequirement] = insert("requirements", "account_id, type_id, label, due_on",
                                 account_id + ", 2, 'Five deposits', " + days(5));
    r.ids[kOffer] = offer(account_id, ", reward_cents, expected_by", ", 70000, " + days(-1));
    r.ids[kDeposit] = insert("direct_deposits", "account_id, source, turn_off_by",
                             account_id + ", 'Payroll', " + days(5));
    r.ids[kCredential] = insert("credentials", "account_id, label, username, password, secrets, notes",
                                account_id + ", 'Online banking', '', '', '', ''");
    return r;
  }

  Reply act(const Action& a, const std::string& id, const std::string& account_id) {
    std::string fields = replaced(a.fields, "{id}", id);
    fields = replaced(fields, "{account}", account_id);
    fields = replaced(replaced(fields, "{bank}", bank), "{person}", person);
    return post(a.path, "csrf=" + csrf_token() + "&" + fields);
  }
  // The dashboard's own part, between its header and footer.
  std::string dashboard() {
    const std::string body = page("/dashboard").body;
    const size_t at = body.find("<main>");
    return at == std::string::npos ? body : body.substr(at, body.find("</main>") - at);
  }
  std::string rows() const {
    std::string all;
    for (const char* table : kTables) all += sql(std::string("SELECT * FROM ") + table) + "/";
    return all;
  }

  Records live, removed, gone;
};

TEST_F(StaleForms, AnActionOnARecordWhoseAccountIsGoneGoesToTheAccountsListAndWritesNothing) {
  const std::string before = rows();
  const std::string log_before = log_text();
  const std::string dashboard_before = dashboard();
  ASSERT_EQ(in_flight(dashboard_before), "$700.00");
  for (const Action& a : kActions) {
    const struct {
      const char* what;
      std::string id;
    } stale[] = {
        {"a removed account's", removed.ids[a.kind]},
        {"one removed from a live account", a.kind == kAccount ? removed.ids[kAccount] : gone.ids[a.kind]},
        {"an id never recorded", "9999"},
        {"none", "0"},
    };
    for (const auto& s : stale) {
      SCOPED_TRACE(std::string(a.path) + ": " + s.what);
      // The form names the live account: only the record's own account counts.
      const Reply r = act(a, s.id, live.ids[kAccount]);
      EXPECT_EQ(r.status, 303);
      EXPECT_EQ(r.location(), "/accounts");
    }
  }
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(log_text(), log_before);
  EXPECT_EQ(dashboard(), dashboard_before);

  // On the live account's records each does its work; the form's account,
  // here the removed one, only chooses where the answer goes.
  for (const Action& a : kActions) {
    SCOPED_TRACE(a.path);
    const std::string table_before = sql(std::string("SELECT * FROM ") + kTables[a.kind]);
    const Reply r = act(a, live.ids[a.kind], removed.ids[kAccount]);
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.location(), "/account?id=" + (a.kind == kAccount ? live : removed).ids[kAccount]);
    EXPECT_NE(sql(std::string("SELECT * FROM ") + kTables[a.kind]), table_before);
    EXPECT_NE(log_text().find(std::string(" | ") + a.logged + live.ids[a.kind] + " "), std::string::npos);
  }
  // The live offer has posted.
  EXPECT_EQ(in_flight(dashboard()), "$0.00");
}

TEST_F(StaleForms, ARecordOrAccountThatCannotBeReadIsNeverTakenForOneThatIsThereOrGone) {
  const std::string before = rows();
  const std::string log_before = log_text();
  // With its table away, each look-up fails: the account's for every action,
  // the record's for the actions on its kind.
  const struct {
    Kind away;
    const char* table;
  } unreadable[] = {{kAccount, "accounts"},
                    {kRequirement, "requirements"},
                    {kOffer, "offers"},
                    {kDeposit, "direct_deposits"},
                    {kCredential, "credentials"}};
  for (const auto& u : unreadable) {
    run(std::string("ALTER TABLE ") + u.table + " RENAME TO away");
    for (const Action& a : kActions) {
      if (u.away != kAccount && u.away != a.kind) continue;
      SCOPED_TRACE(std::string(a.path) + " without " + u.table);
      const Reply r = act(a, live.ids[a.kind], live.ids[kAccount]);
      EXPECT_EQ(r.status, 500);
      EXPECT_NE(r.body.find(kRefused), std::string::npos) << r.body;
    }
    run(std::string("ALTER TABLE away RENAME TO ") + u.table);
  }
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(log_text(), log_before);
}

// The Offers page's forms: a bank of each form, and the edit page's holder.
class OfferForms : public AccountsFixture {
 protected:
  void SetUp() override {
    AccountsFixture::SetUp();
    holder = account("Checking");
    other = account("Savings");
    removed_account = account("Removed in another tab", ", is_deleted", ", 1");
    other_bank = insert("institutions", "name", "'Second Bank'");
    removed_bank = insert("institutions", "name, is_deleted", "'Gone Bank', 1");
    held = offer(holder, ", reward_cents", ", 70000");
    loose = offer("0");
    // Offers whose own bank or holder was removed after they were recorded.
    on_removed_bank = insert("offers", "institution_id, name", removed_bank + ", 'Old bank'");
    on_removed_account = offer(removed_account);
  }

  Reply record(const std::string& bank_id) {
    return post("/offers/new", "csrf=" + csrf_token() + "&institution_id=" + bank_id + "&name=New&reward=5");
  }
  // The account page's add form, which sends the account's bank (no field for none).
  Reply add_on_account(const std::string& account_id, const std::string& bank_id) {
    const std::string bank_field = bank_id.empty() ? "" : "&institution_id=" + bank_id;
    return post("/offer/new",
                "csrf=" + csrf_token() + "&account=" + account_id + bank_field + "&name=On+the+account&reward=5");
  }
  // The edit page's form as it posts: an unattached offer's with its bank,
  // and the fingerprint of the offer as its page read it (no field when
  // drawn is empty).
  Reply save(const std::string& id, const std::string& bank_id, const std::string& holder_id,
             const std::string& drawn = "") {
    const std::string bank_field = bank_id.empty() ? "" : "&institution_id=" + bank_id;
    const std::string drawn_field = drawn.empty() ? "" : "&fingerprint=" + drawn;
    return post("/offers/edit", "csrf=" + csrf_token() + "&id=" + id + "&name=Edited" + bank_field +
                                    "&account_id=" + holder_id + drawn_field);
  }
  // The fingerprint the offer's edit page carries in its hidden field, loaded now.
  std::string drawn(const std::string& id) {
    constexpr std::string_view kField = "<input type=hidden name=fingerprint value=";
    const std::string body = page("/offers/edit?id=" + id).body;
    const size_t at = body.find(kField);
    if (at == std::string::npos) return "none";
    const size_t from = at + kField.size();
    return body.substr(from, body.find('>', from) - from);
  }
  // An account opened on the offer from the Offers page's link; its id.
  std::string open_account_on(const std::string& offer_id) {
    const Reply r = post("/accounts/new", "csrf=" + csrf_token() + "&institution_id=" + bank +
                                              "&entity_id=" + person + "&label=Opened&offer_id=" + offer_id);
    EXPECT_EQ(r.status, 303);
    return r.location().substr(std::string("/account?id=").size());
  }
  std::string offers() const { return sql("SELECT * FROM offers"); }
  std::string offers_and_accounts() const { return offers() + "/" + sql("SELECT * FROM accounts"); }
  std::string stored(const std::string& id) const {
    return sql("SELECT name, institution_id, account_id FROM offers WHERE id = " + id);
  }
  std::string holder, other, removed_account, other_bank, removed_bank;
  std::string held, loose, on_removed_bank, on_removed_account;
};

TEST_F(OfferForms, ABankOrHolderThatIsNotThereIsRefusedAndTheOffersOwnIsKept) {
  ASSERT_EQ(in_flight(page("/dashboard").body), "$700.00");
  const std::string link = "<a href=/account?id=" + holder + ">Checking</a>";
  const struct {
    const char* what;
    std::string id, bank_id, holder_id;  // no id: the Offers page's form, or with a holder the account page's
    const char* refusal;
  } refused[] = {
      {"recorded on a removed bank", "", removed_bank, "", kNoBank},
      {"recorded on a bank never recorded", "", "9999", "", kNoBank},
      {"added on the account page with a removed bank", "", removed_bank, holder, kNoBank},
      {"added on the account page with a bank never recorded", "", "9999", holder, kNoBank},
      {"moved to a removed bank", loose, removed_bank, "0", kNoBank},
      {"moved to a bank never recorded", loose, "9999", "0", kNoBank},
      {"held by a removed account", held, "", removed_account, kNoHolder},
      {"held by an account never recorded", held, "", "9999", kNoHolder},
      {"attached to a removed account", loose, bank, removed_account, kNoHolder},
  };
  const std::string before = offers();
  const std::string log_before = log_text();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const Reply r = !c.id.empty()          ? save(c.id, c.bank_id, c.holder_id)
                    : c.holder_id.empty() ? record(c.bank_id)
                                          : add_on_account(c.holder_id, c.bank_id);
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.body.find(kNotSaved), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(c.refusal), std::string::npos) << r.body;
  }
  EXPECT_EQ(offers(), before);
  EXPECT_EQ(log_text(), log_before);
  // The offer stays in flight on its account.
  EXPECT_EQ(in_flight(page("/dashboard").body), "$700.00");
  EXPECT_NE(page("/offers").body.find(link), std::string::npos);

  // The offer's own bank and holder stand even once removed; any live one is taken.
  const struct {
    const char* what;
    std::string id, bank_id, holder_id, stored;
  } saved[] = {
      {"its own removed bank", on_removed_bank, removed_bank, "0", "Edited|" + removed_bank + "|0"},
      {"its own removed holder", on_removed_account, "", removed_account, "Edited|" + bank + "|" + removed_account},
      {"a live bank and holder", loose, other_bank, other, "Edited|" + other_bank + "|" + other},
      {"another live holder", held, "", other, "Edited|" + bank + "|" + other},
      {"no holder", held, "", "0", "Edited|" + bank + "|0"},
  };
  for (const auto& c : saved) {
    SCOPED_TRACE(c.what);
    const Reply r = save(c.id, c.bank_id, c.holder_id);
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.location(), "/offers");
    EXPECT_EQ(stored(c.id), c.stored);
    EXPECT_NE(log_text().find(" | offer now held by account " + c.holder_id + " "), std::string::npos);
  }
  EXPECT_EQ(record(other_bank).location(), "/offers");
  EXPECT_EQ(sql("SELECT institution_id FROM offers WHERE name = 'New'"), other_bank);
  // The account page's add takes a live bank, or none (bank 0).
  EXPECT_EQ(add_on_account(holder, other_bank).location(), "/account?id=" + holder);
  EXPECT_EQ(add_on_account(other, "").location(), "/account?id=" + other);
  EXPECT_EQ(sql("SELECT group_concat(account_id || ':' || institution_id, ' ') FROM offers "
                "WHERE name = 'On the account'"),
            holder + ":" + other_bank + " " + other + ":0");
  EXPECT_NE(log_text().find(" | offer added to account " + holder + " "), std::string::npos);
}

// The edit page's save of an offer that is gone (removed in another tab, or
// never recorded) goes back to the list, whatever else its form names; an
// offer whose account was removed is still the Offers page's to edit.
TEST_F(OfferForms, ASaveOfAnOfferThatIsGoneWritesNothingAndGoesBackToTheList) {
  const std::string removed_held = offer(holder, ", is_deleted", ", 1");
  const std::string removed_loose = insert("offers", "institution_id, name, is_deleted", bank + ", 'Gone', 1");
  // A fingerprint the removed offers' pages could have carried.
  const std::string older = drawn(held);
  const struct {
    const char* what;
    std::string id, bank_id, holder_id, drawn;
  } gone[] = {
      {"removed, unchanged", removed_held, "", holder, older},
      {"removed, with no fingerprint", removed_held, "", "0", ""},
      {"removed, to another holder", removed_held, "", other, older},
      {"removed and loose, to a removed bank", removed_loose, removed_bank, "0", older},
      {"removed and loose, to a removed account", removed_loose, bank, removed_account, older},
      {"never recorded", "9999", bank, holder, older},
      {"none", "0", bank, "0", older},
  };
  const std::string before = offers_and_accounts();
  const std::string log_before = log_text();
  for (const auto& c : gone) {
    SCOPED_TRACE(c.what);
    const Reply r = save(c.id, c.bank_id, c.holder_id, c.drawn);
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.location(), "/offers");
  }
  EXPECT_EQ(offers_and_accounts(), before);
  EXPECT_EQ(log_text(), log_before);

  const struct {
    const char* what;
    std::string id, holder_id, stored;
  } live[] = {
      {"live", held, holder, "Edited|" + bank + "|" + holder},
      {"held by a removed account", on_removed_account, removed_account,
       "Edited|" + bank + "|" + removed_account},
  };
  for (const auto& c : live) {
    SCOPED_TRACE(c.what);
    const Reply r = save(c.id, "", c.holder_id, drawn(c.id));
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.location(), "/offers");
    EXPECT_EQ(stored(c.id), c.stored);
    EXPECT_NE(log_text().find(" | offer edited, id " + c.id + " "), std::string::npos);
  }
}

// A page loaded before the offer was opened on, moved to or taken off an
// account in another tab, then saved unchanged, would undo that change: it
// is refused, and the offer stays where the other tab put it. A page loaded
// since attaches, moves and detaches it; a form without the fingerprint its
// page carried is saved as it says.
TEST_F(OfferForms, APageLoadedBeforeTheOffersHolderChangedElsewhereSavesNothing) {
  enum Elsewhere { kOpened, kMoved, kTakenOff };
  const struct {
    const char* what;
    bool loose;
    Elsewhere elsewhere;
  } stale[] = {
      {"opened on an account from the Offers page", true, kOpened},
      {"moved to another account", false, kMoved},
      {"taken off its account", false, kTakenOff},
  };
  for (const auto& c : stale) {
    SCOPED_TRACE(c.what);
    const std::string id = offer(c.loose ? "0" : holder, ", reward_cents", ", 30000");
    // The first tab loads the page; the second changes the holder.
    const std::string shown = drawn(id);
    ASSERT_EQ(shown.size(), 64u) << shown;
    const std::string shown_holder = c.loose ? "0" : holder;
    std::string now;
    switch (c.elsewhere) {
      case kOpened: now = open_account_on(id); break;
      case kMoved: now = other; break;
      case kTakenOff: now = "0"; break;
    }
    if (c.elsewhere != kOpened) {
      ASSERT_EQ(save(id, "", now, drawn(id)).location(), "/offers");
    }
    ASSERT_EQ(sql("SELECT account_id FROM offers WHERE id = " + id), now);

    // The first tab saves its form unchanged: refused, with the way back.
    const std::string before = offers_and_accounts();
    const std::string log_before = log_text();
    const Reply r = save(id, c.loose ? bank : "", shown_holder, shown);
    EXPECT_EQ(r.status, 409);
    EXPECT_NE(r.body.find(kHolderChanged), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("<a class=button href=/offers/edit?id=" + id + ">Edit the offer</a>"), std::string::npos);
    // So is a stale form that also names a bank that is not there.
    if (c.loose) {
      EXPECT_EQ(save(id, removed_bank, shown_holder, shown).status, 409);
    }
    EXPECT_EQ(offers_and_accounts(), before);
    EXPECT_EQ(log_text(), log_before);
  }

  // From a page loaded now: attach, move, detach.
  const std::string id = offer("0");
  const struct {
    const char* what;
    std::string bank_id, holder_id;
  } current[] = {
      {"attached", bank, holder},
      {"moved", "", other},
      {"detached", "", "0"},
  };
  for (const auto& c : current) {
    SCOPED_TRACE(c.what);
    const size_t logged_before = log_text().size();
    const Reply r = save(id, c.bank_id, c.holder_id, drawn(id));
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.location(), "/offers");
    EXPECT_EQ(stored(id), "Edited|" + bank + "|" + c.holder_id);
    const std::string logged = log_text().substr(logged_before);
    const size_t edited = logged.find(" | offer edited, id " + id + " ");
    EXPECT_NE(edited, std::string::npos) << logged;
    EXPECT_NE(logged.find(" | offer now held by account " + c.holder_id + " ", edited), std::string::npos) << logged;
  }

  // A form without the field is not compared: saved over a holder set since.
  ASSERT_NE(open_account_on(id), "0");
  const size_t logged_before = log_text().size();
  const Reply r = save(id, bank, "0");
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(stored(id), "Edited|" + bank + "|0");
  EXPECT_NE(log_text().find(" | offer now held by account 0 ", logged_before), std::string::npos);
}

TEST_F(OfferForms, ABankOrHolderThatCannotBeReadIsNeverTakenForOneThatIsNotThere) {
  const struct {
    const char* what;
    const char* away;
    std::string id, bank_id, holder_id;  // no id: the Offers page's form
  } cases[] = {
      {"recorded without the banks", "institutions", "", other_bank, ""},
      {"moved without the banks", "institutions", loose, other_bank, "0"},
      {"held without the accounts", "accounts", held, "", other},
  };
  const std::string before = offers();
  const std::string log_before = log_text();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run(std::string("ALTER TABLE ") + c.away + " RENAME TO away");
    const Reply r = c.id.empty() ? record(c.bank_id) : save(c.id, c.bank_id, c.holder_id);
    run(std::string("ALTER TABLE away RENAME TO ") + c.away);
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find(kRefused), std::string::npos) << r.body;
  }
  EXPECT_EQ(offers(), before);
  EXPECT_EQ(log_text(), log_before);
}

// The two forms of an account's records that link one of its offers as
// they store: a requirement's edit and a document's upload.
class OfferLinks : public AccountsFixture {
 protected:
  void SetUp() override {
    AccountsFixture::SetUp();
    holder = account("Checking");
    other = account("Savings");
    own = offer(holder);
    others = offer(other);
    removed = offer(holder, ", is_deleted", ", 1");
    req = insert("requirements", "account_id, type_id, label", holder + ", 2, 'Five deposits'");
  }

  // The requirement edit's post for the requirement, from the form of the
  // account given.
  Reply edit_requirement(const std::string& offer_id, const std::string& account_id) {
    return post("/req/edit", "csrf=" + csrf_token() + "&account=" + account_id + "&id=" + req +
                                 "&type_id=2&label=Edited&offer_id=" + offer_id);
  }
  Reply upload_document(const std::string& offer_id, const std::string& account_id) {
    return request("POST", "/doc/new", cookies,
                   multipart_body({{"account", account_id},
                                   {"csrf", csrf_token()},
                                   {"label", "Terms"},
                                   {"offer_id", offer_id},
                                   {"file", "terms", std::string("terms.pdf")}}),
                   multipart_type_line());
  }
  // What either form can change: the rows, the uploads folder and the log.
  std::string kept() const {
    std::vector<std::string> files;
    const std::filesystem::path uploads = std::filesystem::path(folder.path) / "uploads";
    if (std::filesystem::is_directory(uploads))
      for (const auto& e : std::filesystem::directory_iterator(uploads)) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    std::string folder_text;
    for (const std::string& f : files) folder_text += f + ",";
    return sql("SELECT * FROM requirements") + "/" + sql("SELECT * FROM documents") + "/" + folder_text + "/" +
           log_text();
  }

  std::string holder, other, own, others, removed, req;
};

TEST_F(OfferLinks, ARequirementEditOrADocumentUploadLinksOnlyALiveOfferOfItsOwnAccount) {
  const struct {
    const char* what;
    std::string offer_id;
    bool stored;
  } cases[] = {
      {"an offer of the account", own, true},
      {"another account's offer", others, false},
      {"a removed offer of the account", removed, false},
      {"an offer never recorded", "9999", false},
      {"no offer", "0", true},
  };
  const struct {
    const char* what;
    std::function<Reply(const std::string& offer_id, const std::string& account_id)> send;
    std::string linked;  // the offer the form's record links once stored
    std::string logged;
  } forms[] = {
      {"the requirement edit", [&](auto&&... a) { return edit_requirement(a...); }, "SELECT offer_id FROM requirements WHERE id = " + req,
       " | req edited, id " + req + " "},
      {"a document upload", [&](auto&&... a) { return upload_document(a...); },
       "SELECT offer_id FROM documents ORDER BY id DESC LIMIT 1", " | document stored for account " + holder + " "},
  };
  for (const auto& form : forms)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(form.what) + ", " + c.what);
      const std::string before = kept();
      const size_t log_before = log_text().size();
      const Reply r = form.send(c.offer_id, holder);
      if (!c.stored) {
        EXPECT_EQ(r.status, 400);
        EXPECT_NE(r.body.find(kNotSaved), std::string::npos) << r.body;
        EXPECT_NE(r.body.find(kNotTheAccounts), std::string::npos) << r.body;
        EXPECT_EQ(kept(), before);
        continue;
      }
      EXPECT_EQ(r.status, 303);
      EXPECT_EQ(r.location(), "/account?id=" + holder);
      EXPECT_EQ(sql(form.linked), c.offer_id);
      EXPECT_NE(log_text().find(form.logged, log_before), std::string::npos);
    }
  EXPECT_EQ(sql("SELECT count(*) || ' documents, ' || count(DISTINCT file_name) || ' files' FROM documents"),
            "2 documents, 2 files");

  // The edit acts on the requirement alone: a form that posts the other
  // account does not make that account's offer the requirement's.
  const std::string before = kept();
  const Reply r = edit_requirement(others, other);
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find(kNotTheAccounts), std::string::npos) << r.body;
  EXPECT_EQ(kept(), before);
  // While the offers cannot be read, neither form takes an offer for one.
  // The engine's older rename leaves the views that read the table naming
  // it, so they fail with it.
  run("PRAGMA legacy_alter_table = ON; ALTER TABLE offers RENAME TO away");
  for (const auto& form : forms) {
    SCOPED_TRACE(std::string(form.what) + ", without the offers");
    const Reply refused = form.send(own, holder);
    EXPECT_EQ(refused.status, 500);
    EXPECT_NE(refused.body.find(kRefused), std::string::npos) << refused.body;
  }
  run("PRAGMA legacy_alter_table = ON; ALTER TABLE away RENAME TO offers");
  EXPECT_EQ(kept(), before);
}

}  // namespace
}  // namespace vh::test
