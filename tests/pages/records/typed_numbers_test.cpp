// Every field a person types as a number, on every form that posts one: plain
// digits are stored as typed, the field's largest value included, an empty
// field as 0, and anything else (a word after the number, an exponent, a
// space, a sign, a "%" that begins no escape, digits past the largest number
// the field takes, one past it or however many) is refused with the Not saved
// page naming the field and its largest value, with nothing written and
// nothing logged; digits alone past the statement day's 31, however many,
// with the day's own sentence. The inputs ask for the numeric keyboard.
#include <string>
#include <vector>

#include "host/api/memory_map.hpp"
#include "pages/records/accounts_fixture.hpp"

namespace vh::test {
namespace {

constexpr char kNotSaved[] = "<title>Not saved &middot; Varnholt</title>";
constexpr char kTwentyDigits[] = "99999999999999999999";
constexpr char kStatementDay[] = "<p class=msg>The statement day must be a number from 1 to 31.</p>";

class TypedNumbers : public AccountsFixture {
 protected:
  void SetUp() override {
    AccountsFixture::SetUp();
    acct = account("Checking");
    off = offer(acct);
    req = insert("requirements", "account_id, type_id, label", acct + ", 2, 'DDs'");
  }

  // Every row of every table these forms write.
  std::string records() const {
    std::string all;
    for (const char* table : {"requirements", "offers", "accounts", "eligibility_rules", "req_types"})
      all += sql(std::string("SELECT * FROM ") + table) + "/";
    return all;
  }
  std::string form(const std::string& fields) const { return "csrf=" + csrf_token() + "&" + fields; }

  std::string acct, off, req;
};

// The largest value a number field takes, as typed and as its refusal
// writes it, and the number one past it.
struct Bound {
  const char* largest;
  const char* one_past;
  const char* grouped;
};
// Counts, days, months and the like: the largest signed 64-bit number.
constexpr Bound kLargestNumber{"9223372036854775807", "9223372036854775808", "9,223,372,036,854,775,807"};
// An offer's points: nine digits.
constexpr Bound kMostPoints{"999999999", "1000000000", "999,999,999"};

// One typed number field of one form: where it posts, the form's other
// fields, the field's name and label, where its value is stored and its
// largest value.
struct NumberCase {
  const char* path;
  std::string fields;
  const char* name;
  const char* label;
  std::string stored;  // SQL that reads the stored value back
  Bound bound = kLargestNumber;
  bool statement_day = false;
};

TEST_F(TypedNumbers, EveryTypedNumberIsStoredAsTypedOrRefusedNamingItsField) {
  const std::string a = "account=" + acct;
  const auto newest = [](const char* column, const char* table) {
    return std::string("SELECT ") + column + " FROM " + table + " WHERE id = (SELECT max(id) FROM " + table + ")";
  };
  const auto of = [](const char* column, const char* table, const std::string& id) {
    return std::string("SELECT ") + column + " FROM " + table + " WHERE id = " + id;
  };
  const std::string new_offer = "institution_id=" + bank + "&name=x";
  const std::string account_fields = "institution_id=" + bank + "&entity_id=" + person + "&label=x";
  const NumberCase fields[] = {
      {"/req/new", a + "&type_id=2&label=x", "count", "How many", newest("target_count", "requirements")},
      {"/req/new", a + "&type_id=2&label=x", "window", "Window in days", newest("window_days", "requirements")},
      {"/req/new", a + "&type_id=2&label=x", "lead", "Warn me this many days ahead",
       newest("lead_days", "requirements")},
      {"/req/edit", a + "&id=" + req + "&type_id=2&label=x", "count", "How many",
       of("target_count", "requirements", req)},
      {"/req/edit", a + "&id=" + req + "&type_id=2&label=x", "window", "Window in days",
       of("window_days", "requirements", req)},
      {"/req/edit", a + "&id=" + req + "&type_id=2&label=x", "lead", "Warn me this many days ahead",
       of("lead_days", "requirements", req)},
      {"/offer/new", a + "&name=x", "points", "Points", newest("reward_points", "offers"), kMostPoints},
      {"/offer/edit", a + "&id=" + off + "&name=x", "points", "Points", of("reward_points", "offers", off),
       kMostPoints},
      {"/offers/new", new_offer, "points", "Points", newest("reward_points", "offers"), kMostPoints},
      {"/offers/new", new_offer, "payout_n", "N", newest("payout_n", "offers")},
      {"/offers/edit", "id=" + off + "&name=x", "points", "Points", of("reward_points", "offers", off),
       kMostPoints},
      {"/offers/edit", "id=" + off + "&name=x", "payout_n", "N", of("payout_n", "offers", off)},
      {"/accounts/new", account_fields, "stmt_day", "Statement closes on day",
       newest("statement_close_day", "accounts"), kLargestNumber, true},
      {"/account/edit", "id=" + acct + "&" + account_fields, "stmt_day", "Statement closes on day",
       of("statement_close_day", "accounts", acct), kLargestNumber, true},
      {"/rule/new", "institution=" + bank + "&elig_type_id=1", "months", "Months",
       newest("months", "eligibility_rules")},
      {"/types/req/new", "name=x", "sort_order", "Sort order", newest("sort_order", "req_types")},
      {"/types/req/edit", "id=1&name=x", "sort_order", "Sort order", of("sort_order", "req_types", "1")},
  };
  // The value as typed, URL-encoded, and what is stored ("" when it is
  // refused); whether it is digits alone above the largest number a field
  // takes, and above the largest statement day.
  const std::string digits_64(64, '9'), digits_65(65, '9'), digits_1000(1'000, '9');
  const std::string zeros_then_17 = std::string(1'000, '0') + "17";
  struct Value {
    std::string typed;
    std::string stored;
    bool past_the_day = false;
    bool too_large = false;
  };
  const Value values[] = {{"60", "60", true},
                {"17", "17"},
                {"31", "31"},
                {"32", "32", true},
                {"007", "7"},
                {zeros_then_17, "17"},
                {"", "0"},
                {"60+days", ""},
                {"1e2", ""},
                {"%207", ""},
                {"-1", ""},
                {"%2B5", ""},
                {"5%", ""},
                {"50%+off", ""},
                {"%zz", ""},
                {digits_1000 + "x", ""},
                {kLargestNumber.one_past, "", true, true},
                {kTwentyDigits, "", true, true},
                {digits_64, "", true, true},
                {digits_65, "", true, true},
                {digits_1000, "", true, true}};
  for (const NumberCase& f : fields) {
    // The field's own largest value, taken, and one past it, refused.
    std::vector<Value> all(std::begin(values), std::end(values));
    all.push_back({f.bound.largest, f.bound.largest, true});
    all.push_back({f.bound.one_past, "", true, true});
    for (const Value& v : all) {
      SCOPED_TRACE(std::string(f.path) + " " + f.name + "=" + v.typed.substr(0, 30) + " (" +
                   std::to_string(v.typed.size()) + " bytes)");
      const std::string before = records();
      const size_t logged_before = log_text().size();
      const Reply r = post(f.path, form(f.fields + "&" + f.name + "=" + v.typed));
      const bool past_the_day = f.statement_day && v.past_the_day;
      if (!v.stored.empty() && !past_the_day) {
        EXPECT_EQ(r.status, 303) << r.body.substr(0, 2000);
        EXPECT_EQ(sql(f.stored), v.stored);
        continue;
      }
      EXPECT_EQ(r.status, 400);
      EXPECT_NE(r.body.find(kNotSaved), std::string::npos);
      const std::string sentence =
          past_the_day ? kStatementDay
          : v.too_large ? "<p class=msg>" + std::string(f.label) + " must be a whole number no larger than " +
                            f.bound.grouped + ".</p>"
                      : "<p class=msg>" + std::string(f.label) + " must be a whole number.</p>";
      EXPECT_NE(r.body.find(sentence), std::string::npos) << r.body.substr(0, 2000);
      EXPECT_EQ(records(), before);
      EXPECT_EQ(log_text().size(), logged_before);
    }
  }
}

// The statement day is judged by its digits however many the request holds:
// two million of them, more than any buffer of the application holds whole,
// get the day's sentence on opening and on editing. Only the request's own
// limit bounds a field: a body past the largest the service takes is refused
// before the application sees it.
TEST_F(TypedNumbers, DigitsAsManyAsTheRequestHoldsGetTheDaysSentenceAndABodyPastItsLimitIsRefusedWhole) {
  const std::string account_fields = "institution_id=" + bank + "&entity_id=" + person + "&label=x&stmt_day=";
  const std::string many(2'000'000, '9');
  const struct {
    const char* path;
    std::string fields;
  } forms[] = {{"/accounts/new", account_fields}, {"/account/edit", "id=" + acct + "&" + account_fields}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.path);
    const std::string before = records();
    const size_t logged_before = log_text().size();
    const Reply r = post(f.path, form(f.fields + many));
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.body.find(kStatementDay), std::string::npos) << r.body.substr(0, 2000);
    EXPECT_EQ(records(), before);
    EXPECT_EQ(log_text().size(), logged_before);
  }
  const std::string start = form(account_fields);
  const Reply over = post("/accounts/new", start + std::string(memory_map::kMaxBodyBytes + 1 - start.size(), '9'));
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body.rfind("This request's body is 31,522,817 bytes", 0), 0u) << over.body;
  EXPECT_EQ(sql("SELECT count(*) FROM accounts"), "1");
}

// The forms that post a typed number ask the browser for the numeric keyboard.
TEST_F(TypedNumbers, TheirInputsAskForTheNumericKeyboard) {
  const struct {
    std::string target;
    std::vector<const char*> names;
  } pages[] = {
      {"/account?id=" + acct, {"points", "count", "window", "lead"}},
      {"/req/edit?account=" + acct + "&id=" + req, {"count", "window", "lead"}},
      {"/offer/edit?account=" + acct + "&id=" + off, {"points"}},
      {"/offers", {"points", "payout_n"}},
      {"/offers/edit?id=" + off, {"points", "payout_n"}},
      {"/accounts/new", {"stmt_day"}},
      {"/account/edit?id=" + acct, {"stmt_day"}},
      {"/institution?id=" + bank, {"months"}},
      {"/types", {"sort_order"}},
      {"/types/req/edit?id=1", {"sort_order"}},
  };
  for (const auto& p : pages) {
    const Reply r = page(p.target);
    ASSERT_EQ(r.status, 200) << p.target;
    for (const char* name : p.names) {
      EXPECT_NE(r.body.find(std::string("<input name=") + name + " inputmode=numeric "), std::string::npos)
          << p.target << " " << name;
    }
  }
}

}  // namespace
}  // namespace vh::test
