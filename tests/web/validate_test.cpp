// The validators, every sentence of the "Not saved" page, the page of a
// refused write, and the membership check over a real database file.
#include <gtest/gtest.h>

#include <string>

#include "service/contract/exchange.hpp"
#include "web/forms.hpp"
#include "web/validate.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

using web::ValidationReason;

// Passes the string's bytes and length, so "" checks a zero-length text; 1 means a valid date, 0
// not.
int64_t valid_date(const std::string& s) {
  return web::is_valid_date_text(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The good dates include leap days of years divisible by 400 (2000, 0000) and by 4 (2024); the bad
// include 1900 (divisible by 100, not by 400), 2023-02-29, April 31, months 13 and 00, days 00 and
// 32, a one-digit month, a slash, a trailing space, a letter O, a sign and the empty text.
TEST(Dates, ARealCalendarDateInTheFormYyyyMmDd) {
  for (const char* good : {"2024-02-29", "2000-02-29", "0000-02-29", "1999-12-31", "2023-01-31", "9999-12-31",
                           "2023-04-30"}) {
    SCOPED_TRACE(good);
    EXPECT_EQ(valid_date(good), 1);
  }
  for (const char* bad : {"2023-02-29", "1900-02-29", "2024-04-31", "2024-13-01", "2024-00-10", "2024-01-00",
                          "2024-1-01", "2024/01/01", "2024-01-01 ", "", "2024-01-32", "2O24-01-01", "+024-01-01"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(valid_date(bad), 0);
  }
}

class Validators : public WebFixture {
 protected:
  // Every test starts with one request begun, so the framework routines have a request state and
  // an arena to work in.
  void SetUp() override {
    WebFixture::SetUp();
    ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  }
  // Copies the text into the request's arena and answers the Bytes naming it, the form the
  // validators take.
  web::Bytes put(const std::string& s) { return web::arena_copy(mem(), s); }
  // The page a refusal answers, and its status.
  std::string answered(int64_t result, int64_t* status) {
    // The page routines are expected to answer 0 here; the status is read from the exchange's
    // status word.
    EXPECT_EQ(result, 0);
    *status = RequestExchange(mem()).get(ExchangeWord::kStatus);
    return page_body();
  }
};

// Equal dates count as in order, and an empty text on either side passes; text_equals is exact, so
// case and length both matter.
TEST_F(Validators, DatesInOrderAndExactTexts) {
  EXPECT_EQ(web::dates_in_order(mem(), put("2024-01-01"), put("2024-01-01")), 1);
  EXPECT_EQ(web::dates_in_order(mem(), put("2024-02-29"), put("2024-03-01")), 1);
  EXPECT_EQ(web::dates_in_order(mem(), put("2024-03-01"), put("2024-02-29")), 0);
  EXPECT_EQ(web::dates_in_order(mem(), put(""), put("2024-02-29")), 1);
  EXPECT_EQ(web::dates_in_order(mem(), put("2024-03-01"), put("")), 1);

  EXPECT_EQ(web::text_equals(mem(), put("fee"), "fee"), 1);
  EXPECT_EQ(web::text_equals(mem(), put("fee"), "fees"), 0);
  EXPECT_EQ(web::text_equals(mem(), put("fee"), "FEE"), 0);
  EXPECT_EQ(web::text_equals(mem(), put(""), ""), 1);
}

TEST_F(Validators, EveryReasonHasItsSentence) {
  const struct {
    ValidationReason reason;
    const char* sentence;
  } cases[] = {
      {ValidationReason::kAmount,
       "That amount is not valid. Use digits with at most two decimals, like 12.50. No sign and no letters."},
      {ValidationReason::kDate, "That date is not a real calendar date. Use YYYY-MM-DD."},
      {ValidationReason::kLedgerKind, "That kind of ledger entry is not one the ledger knows."},
      {ValidationReason::kClosingBeforeOpening, "The closing date is before the opening date."},
      {ValidationReason::kStatementDay, "The statement day must be a number from 1 to 31."},
      {ValidationReason::kBankMissing, "That bank does not exist."},
      {ValidationReason::kPersonMissing, "That person does not exist."},
      {ValidationReason::kFieldRefused, "One of the texts is too long to save. Shorten it and save again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    // A fresh request for each case, so each page is built on its own newly begun request.
    ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
    int64_t status = 0;
    const std::string page = answered(web::page_not_saved(mem(), c.reason), &status);
    EXPECT_EQ(status, 400);
    EXPECT_NE(page.find("<title>Not saved &middot; Varnholt</title>"), std::string::npos);
    EXPECT_NE(page.find("<a href=/dashboard aria-current=page>Dashboard</a>"), std::string::npos);
    EXPECT_NE(page.find(std::string("<main><p class=msg>") + c.sentence +
                        "</p><p><a class=button href=/dashboard>Back</a></p></main>"),
              std::string::npos);
  }
  ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  int64_t status = 0;
  // 0 is none of the listed reasons: the page then has no message paragraph, only the Back button.
  EXPECT_NE(answered(web::page_not_saved(mem(), static_cast<ValidationReason>(0)), &status)
                .find("<main><p><a class=button href=/dashboard>Back</a></p></main>"),
            std::string::npos);

  // max is used only by the two too-large refusals; whole numbers get thousands commas, and
  // amounts are cents shown as dollars: 100'005 gives $1,000.05 and 7 gives $0.07.
  const struct {
    web::FieldRefusal why;
    int64_t max;
    const char* sentence;
  } fields[] = {
      {web::FieldRefusal::kTooLong, 0, "Secret words is too long to save. Shorten it and save again."},
      {web::FieldRefusal::kNotText, 0,
       "Secret words holds bytes that are not UTF-8 text, so it cannot be saved. Type it again and save."},
      {web::FieldRefusal::kBadEscape, 0,
       "Secret words holds a % that is not followed by two hex digits, so it cannot be read. Send a % sign as %25 "
       "and save again."},
      {web::FieldRefusal::kNotNumber, 0, "Secret words must be a whole number."},
      {web::FieldRefusal::kTooLarge, 31, "Secret words must be a whole number no larger than 31."},
      {web::FieldRefusal::kTooLarge, 1'000'005,
       "Secret words must be a whole number no larger than 1,000,005."},
      {web::FieldRefusal::kTooLarge, INT64_MAX,
       "Secret words must be a whole number no larger than 9,223,372,036,854,775,807."},
      {web::FieldRefusal::kAmountTooLarge, web::kAmountCentsMax,
       "Secret words must be an amount no larger than $999,999,999.99."},
      {web::FieldRefusal::kAmountTooLarge, 100'005, "Secret words must be an amount no larger than $1,000.05."},
      {web::FieldRefusal::kAmountTooLarge, 7, "Secret words must be an amount no larger than $0.07."},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.sentence);
    ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
    // status is the variable declared above, rewritten by each answered call.
    EXPECT_NE(answered(web::page_not_saved_field(mem(), "Secret words", f.why, f.max), &status)
                  .find(std::string("<p class=msg>") + f.sentence + "</p>"),
              std::string::npos);
    EXPECT_EQ(status, 400);
  }

  ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  const std::string refused = answered(web::page_write_refused(mem()), &status);
  // A refused write answers 500, not 400, under the same title as a refused validation.
  EXPECT_EQ(status, 500);
  EXPECT_NE(refused.find("<title>Not saved &middot; Varnholt</title>"), std::string::npos);
  EXPECT_NE(refused.find("<p class=msg>The database refused this change, so it was not saved.</p>"),
            std::string::npos);
}

TEST_F(Validators, APartlySavedChangeSaysWhatStandsAndLeadsToItsPages) {
  int64_t status = 0;
  // The two texts are escaped (<new> becomes &lt;new&gt;); a link with a number gets it appended,
  // so "/account?id=" and 12 give /account?id=12, and the links are separated by one space.
  const std::string page =
      answered(web::page_partly_saved(mem(), put("The <new> account was opened."), put("Its offer was not."),
                                      {{"Go to the account", "/account?id=", 12}, {"Offers", "/offers"}}),
               &status);
  EXPECT_EQ(status, 500);
  EXPECT_NE(page.find("<title>Partly saved &middot; Varnholt</title>"), std::string::npos);
  EXPECT_NE(page.find("<a href=/dashboard aria-current=page>"), std::string::npos);
  EXPECT_NE(page.find("<main><p class=msg>The database refused part of this change, so only part of it was "
                      "saved.</p><p>The &lt;new&gt; account was opened.</p><p>Its offer was not.</p>"
                      "<p><a class=button href=/account?id=12>Go to the account</a> "
                      "<a class=button href=/offers>Offers</a></p></main>"),
            std::string::npos)
      << page;
  // The sentence of a wholly refused change must not appear on this page.
  EXPECT_EQ(page.find("so it was not saved."), std::string::npos);
}

TEST_F(Validators, AnIdIsInTheListOnlyWhileItsRowIsLive) {
  SqliteFile db(database_path());
  // Written straight into the database file: id 3 is live, id 4 carries is_deleted 1, and no row
  // has id 5 or 0.
  db.run("INSERT INTO entities (id, name, is_deleted) VALUES (3, 'Ada', 0), (4, 'Bo', 1)");
  EXPECT_EQ(web::id_in_query(mem(), stmt::R34_people_list, 3), 1);
  EXPECT_EQ(web::id_in_query(mem(), stmt::R34_people_list, 4), 0);  // removed
  EXPECT_EQ(web::id_in_query(mem(), stmt::R34_people_list, 5), 0);
  EXPECT_EQ(web::id_in_query(mem(), stmt::R34_people_list, 0), 0);
}

}  // namespace
}  // namespace vh::test
