// Every money field of every form that posts one: the largest amount,
// $999,999,999.99, is stored as typed, and one cent past it (or digits past
// it however many) is refused with the Not saved page naming the field and
// the largest amount, with nothing written and nothing logged.
#include <string>

#include "pages/records/accounts_fixture.hpp"

namespace vh::test {
namespace {

constexpr char kNotSaved[] = "<title>Not saved &middot; Varnholt</title>";

class TypedAmounts : public AccountsFixture {
 protected:
  void SetUp() override {
    AccountsFixture::SetUp();
    acct = account("Checking");
    off = offer(acct);
    req = insert("requirements", "account_id, type_id, label", acct + ", 2, 'DDs'");
    dd = insert("direct_deposits", "account_id, source", acct + ", 'Payroll'");
  }

  // Every row of every table these forms write.
  std::string records() const {
    std::string all;
    for (const char* table : {"accounts", "offers", "requirements", "direct_deposits", "transactions"})
      all += sql(std::string("SELECT * FROM ") + table) + "/";
    return all;
  }
  std::string form(const std::string& fields) const { return "csrf=" + csrf_token() + "&" + fields; }

  std::string acct, off, req, dd;
};

// One money field of one form: where it posts, the form's other fields, the
// field's name and label, and the SQL that reads its stored value back.
struct AmountCase {
  const char* path;
  std::string fields;
  const char* name;
  const char* label;
  std::string stored;
};

TEST_F(TypedAmounts, EveryMoneyFieldTakesTheLargestAmountAndRefusesOneCentPastItNamingTheFieldAndTheBound) {
  const std::string a = "account=" + acct;
  const auto newest = [](const char* column, const char* table) {
    return std::string("SELECT ") + column + " FROM " + table + " WHERE id = (SELECT max(id) FROM " + table + ")";
  };
  const auto of = [](const char* column, const char* table, const std::string& id) {
    return std::string("SELECT ") + column + " FROM " + table + " WHERE id = " + id;
  };
  const std::string opening = "institution_id=" + bank + "&entity_id=" + person + "&label=x";
  const std::string editing = "id=" + acct + "&" + opening;
  const AmountCase fields[] = {
      {"/accounts/new", opening, "opening", "Opening balance", newest("opening_balance_cents", "accounts")},
      {"/accounts/new", opening, "fee_min", "Keep at least", newest("fee_min_balance_cents", "accounts")},
      {"/accounts/new", opening, "monthly", "Monthly fee", newest("monthly_fee_cents", "accounts")},
      {"/accounts/new", opening, "annual_fee", "Annual fee", newest("annual_fee_cents", "accounts")},
      {"/account/edit", editing, "opening", "Opening balance", of("opening_balance_cents", "accounts", acct)},
      {"/account/edit", editing, "fee_min", "Keep at least", of("fee_min_balance_cents", "accounts", acct)},
      {"/account/edit", editing, "monthly", "Monthly fee", of("monthly_fee_cents", "accounts", acct)},
      {"/account/edit", editing, "annual_fee", "Annual fee", of("annual_fee_cents", "accounts", acct)},
      {"/offer/new", a + "&name=x", "reward", "Cash reward", newest("reward_cents", "offers")},
      {"/offer/edit", a + "&id=" + off + "&name=x", "reward", "Cash reward", of("reward_cents", "offers", off)},
      {"/offer/posted", a + "&id=" + off + "&posted_on=2024-01-05", "amount", "Amount",
       of("posted_cents", "offers", off)},
      {"/offers/new", "institution_id=" + bank + "&name=x", "reward", "Cash reward", newest("reward_cents", "offers")},
      {"/offers/edit", "id=" + off + "&name=x", "reward", "Cash reward", of("reward_cents", "offers", off)},
      {"/req/new", a + "&type_id=2&label=x", "amount", "Amount each", newest("target_cents", "requirements")},
      {"/req/edit", a + "&id=" + req + "&type_id=2&label=x", "amount", "Amount each",
       of("target_cents", "requirements", req)},
      {"/dd/new", a + "&source=x", "amount", "Amount each", newest("amount_cents", "direct_deposits")},
      {"/dd/edit", a + "&id=" + dd + "&source=x", "amount", "Amount each", of("amount_cents", "direct_deposits", dd)},
      {"/tx/new", a + "&happened_on=2024-01-05&kind=deposit", "amount", "Amount",
       newest("amount_cents", "transactions")},
  };
  // The amount as typed, and the cents stored ("" when it is refused).
  const struct {
    std::string typed;
    const char* stored;
  } values[] = {{"999999999.99", "99999999999"},
                {"1000000000.00", ""},
                {"1000000000", ""},
                {std::string(40, '9') + ".99", ""}};
  for (const AmountCase& f : fields) {
    for (const auto& v : values) {
      SCOPED_TRACE(std::string(f.path) + " " + f.name + "=" + v.typed);
      const std::string before = records();
      const size_t logged_before = log_text().size();
      const Reply r = post(f.path, form(f.fields + "&" + f.name + "=" + v.typed));
      if (*v.stored != '\0') {
        EXPECT_EQ(r.status, 303) << r.body.substr(0, 2000);
        EXPECT_EQ(sql(f.stored), v.stored);
        continue;
      }
      EXPECT_EQ(r.status, 400);
      EXPECT_NE(r.body.find(kNotSaved), std::string::npos);
      EXPECT_NE(r.body.find(std::string("<p class=msg>") + f.label +
                            " must be an amount no larger than $999,999,999.99.</p>"),
                std::string::npos)
          << r.body.substr(0, 2000);
      EXPECT_EQ(records(), before);
      EXPECT_EQ(log_text().size(), logged_before);
    }
  }
}

}  // namespace
}  // namespace vh::test
