// The adds of the account page (an offer, a ledger entry, a requirement, a
// direct deposit, a credential) against an account that is not there: a
// stale form of a removed account, an id no account ever had, or none. Each
// is sent to the Accounts list and writes nothing, so the dashboard's totals
// stay as they were; against a live account each stores its row. A new
// requirement names a live type and, when it names one, a live offer of its
// own account.
#include <string>

#include "pages/records/accounts_fixture.hpp"

namespace vh::test {
namespace {

constexpr char kNotSaved[] = "<title>Not saved &middot; Varnholt</title>";
constexpr char kRefused[] = "<p class=msg>The database refused this change, so it was not saved.</p>";

// One add of the account page: where it posts, its fields but the account,
// the table it writes and the log line's text before the account's id.
struct Add {
  const char* path;
  const char* fields;
  const char* table;
  const char* logged;
};
constexpr Add kAdds[] = {
    {"/offer/new", "name=Bonus&reward=777", "offers", "offer added to account "},
    {"/tx/new", "happened_on=2024-05-01&kind=deposit&amount=5", "transactions", "ledger entry added to account "},
    {"/req/new", "type_id=2&label=DDs", "requirements", "requirement added to account "},
    {"/dd/new", "source=Payroll&amount=500", "direct_deposits", "direct deposit added to account "},
    {"/cred/new", "label=Online+banking&username=ann", "credentials", "credential added to account "},
};

class AccountAdds : public AccountsFixture {
 protected:
  void SetUp() override {
    AccountsFixture::SetUp();
    live = account("Checking", ", opening_balance_cents", ", 10000");
    removed = account("Closed in another tab", ", is_deleted", ", 1");
  }

  Reply add(const Add& a, const std::string& account, const std::string& more = "") {
    return post(a.path, "csrf=" + csrf_token() + "&account=" + account + "&" + a.fields + more);
  }
  std::string rows() const {
    std::string all;
    for (const Add& a : kAdds) all += sql(std::string("SELECT * FROM ") + a.table) + "/";
    return all;
  }
  // The dashboard's totals: earned, in flight and invested.
  std::string totals() {
    const std::string body = page("/dashboard").body;
    const size_t at = body.find("<div class=tot>");
    return at == std::string::npos ? "none" : body.substr(at, body.find("<h2>", at) - at);
  }

  std::string live, removed;
};

TEST_F(AccountAdds, AnAddToAnAccountThatIsNotThereGoesToTheAccountsListAndWritesNothing) {
  const std::string before = rows();
  const std::string totals_before = totals();
  for (const Add& a : kAdds) {
    for (const std::string& account : {removed, std::string("9999"), std::string("0")}) {
      SCOPED_TRACE(std::string(a.path) + " account=" + account);
      const Reply r = add(a, account);
      EXPECT_EQ(r.status, 303);
      EXPECT_EQ(r.location(), "/accounts");
    }
  }
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(log_text().find("added to account"), std::string::npos);
  // The offer of $777.00 is not in flight anywhere.
  EXPECT_EQ(totals(), totals_before);
  EXPECT_NE(totals_before.find("<b>In flight</b><p>$0.00</p>"), std::string::npos) << totals_before;

  for (const Add& a : kAdds) {
    SCOPED_TRACE(a.path);
    const Reply r = add(a, live);
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.location(), "/account?id=" + live);
    EXPECT_EQ(sql(std::string("SELECT group_concat(account_id) FROM ") + a.table), live);
    EXPECT_NE(log_text().find(std::string(" | ") + a.logged + live + " "), std::string::npos);
  }
  EXPECT_NE(totals().find("<b>In flight</b><p>$777.00</p>"), std::string::npos) << totals();
}

TEST_F(AccountAdds, AnAccountThatCannotBeReadIsNeverTakenForOneThatIsThere) {
  // The account's statement joins its bank: with the banks unreadable it fails.
  run("ALTER TABLE institutions RENAME TO institutions_away");
  const std::string before = rows();
  for (const Add& a : kAdds) {
    SCOPED_TRACE(a.path);
    const Reply r = add(a, live);
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find(kRefused), std::string::npos);
  }
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(log_text().find("added to account"), std::string::npos);
}

TEST_F(AccountAdds, ANewRequirementNamesALiveTypeAndALiveOfferOfItsAccount) {
  const std::string other = account("Savings");
  const std::string own_offer = offer(live);
  const std::string removed_offer = offer(live, ", is_deleted", ", 1");
  const std::string others_offer = offer(other);
  run("UPDATE req_types SET is_deleted = 1 WHERE id = 3");
  const std::string no_type = "<p class=msg>That requirement type does not exist.</p>";
  const std::string not_its_offer = "<p class=msg>That offer is not one of this account&#39;s.</p>";
  const struct {
    const char* what;
    std::string fields;
    std::string refusal;  // empty when the requirement is stored
  } cases[] = {
      {"a removed type", "type_id=3&label=x", no_type},
      {"a type never recorded", "type_id=999&label=x", no_type},
      {"another account's offer", "type_id=2&label=x&offer_id=" + others_offer, not_its_offer},
      {"a removed offer", "type_id=2&label=x&offer_id=" + removed_offer, not_its_offer},
      {"an offer never recorded", "type_id=2&label=x&offer_id=9999", not_its_offer},
      {"no offer", "type_id=2&label=x&offer_id=0", ""},
      {"its own offer", "type_id=2&label=x&offer_id=" + own_offer, ""},
      // The types list's ends, in its order of sort_order then name: the
      // first row as well as the last names a live type.
      {"the first type of the list", "type_id=1&label=x", ""},
      {"the last type of the list", "type_id=8&label=x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = sql("SELECT * FROM requirements");
    const Reply r = post("/req/new", "csrf=" + csrf_token() + "&account=" + live + "&" + c.fields);
    if (c.refusal.empty()) {
      EXPECT_EQ(r.location(), "/account?id=" + live);
      continue;
    }
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.body.find(kNotSaved), std::string::npos);
    EXPECT_NE(r.body.find(c.refusal), std::string::npos) << r.body;
    EXPECT_EQ(sql("SELECT * FROM requirements"), before);
  }
  EXPECT_EQ(sql("SELECT group_concat(type_id || ':' || offer_id, ' ') FROM requirements"),
            "2:0 2:" + own_offer + " 1:0 8:0");
  // One line per requirement stored.
  const std::string log = log_text();
  const std::string line = " | requirement added to account " + live + " ";
  size_t lines = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 4u);
}

}  // namespace
}  // namespace vh::test
