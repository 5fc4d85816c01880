// The form and query-string readers and the money reader, as tables of
// fields and what each reader makes of them.
#include <gtest/gtest.h>

#include <string>

#include "web/forms.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

using web::FieldState;
using web::Text;

class Readers : public WebFixture {
 protected:
  // A POST with the body, and a GET with the query.
  void post(const std::string& body) {
    ASSERT_EQ(begin_request("POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body),
              1);
  }
  void query(const std::string& q) { ASSERT_EQ(begin_request("GET /?" + q + " HTTP/1.1\r\n\r\n"), 1); }
  std::string text(const Text& t) const {
    return std::string(reinterpret_cast<const char*>(mem().bytes(t.address, t.length)), t.length);
  }
};

TEST_F(Readers, AFormTextIsDecodedAndEveryKindOfTroubleToldApart) {
  const struct {
    const char* body;
    const char* name;
    uint64_t capacity;
    FieldState state;
    const char* value;
  } cases[] = {
      {"a=1&a=2", "a", 8, FieldState::kOk, "1"},
      {"x&a=5", "a", 8, FieldState::kOk, "5"},
      {"a&b=1", "a", 8, FieldState::kOk, ""},
      {"a=&b=1", "a", 8, FieldState::kOk, ""},
      {"&&a=7&&", "a", 8, FieldState::kOk, "7"},
      {"note=50%25+off", "note", 16, FieldState::kOk, "50% off"},
      {"note=%e2%82%AC", "note", 16, FieldState::kOk, "\xe2\x82\xac"},
      {"note=%zz", "note", 16, FieldState::kMalformed, ""},
      {"note=%4", "note", 16, FieldState::kMalformed, ""},
      {"note=50%", "note", 16, FieldState::kMalformed, ""},
      {"note=50%+off", "note", 16, FieldState::kMalformed, ""},
      {"Notes=x", "notes", 16, FieldState::kAbsent, ""},
      {"b=1", "a", 8, FieldState::kAbsent, ""},
      {"n%61me=x", "name", 8, FieldState::kAbsent, ""},
      {"a=12345678", "a", 8, FieldState::kOk, "12345678"},
      {"a=123456789", "a", 8, FieldState::kTooLong, ""},
      {"a=%31%32%33%34%35%36%37%38", "a", 8, FieldState::kOk, "12345678"},
      // Bytes that are not UTF-8: an overlong form, a sequence cut short, a
      // byte that never occurs, an encoded surrogate.
      {"a=x%C0%AF", "a", 8, FieldState::kNotText, ""},
      {"a=%E2%82", "a", 8, FieldState::kNotText, ""},
      {"a=%FF", "a", 8, FieldState::kNotText, ""},
      {"a=%ED%A0%80", "a", 8, FieldState::kNotText, ""},
      {"a=%F0%9F%92%B6", "a", 8, FieldState::kOk, "\xf0\x9f\x92\xb6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    post(c.body);
    const Text t = web::form_text(mem(), c.name, c.capacity);
    EXPECT_EQ(t.state, c.state);
    EXPECT_EQ(text(t), c.value);
  }
}

TEST_F(Readers, TheShortAndLongReadersTakeTheirWholeCapacityAndNotAByteMore) {
  for (uint64_t capacity : {web::kShortTextBytes, web::kLongTextBytes}) {
    SCOPED_TRACE(capacity);
    post("v=" + std::string(capacity, 'z'));
    EXPECT_EQ(web::form_text(mem(), "v", capacity).length, capacity);
    post("v=" + std::string(capacity + 1, 'z'));
    EXPECT_TRUE(web::form_text(mem(), "v", capacity).too_long());
  }
  // The capacity counts decoded bytes: 700 encoded bytes that decode to 500 fit.
  std::string escaped;
  for (int i = 0; i < 100; ++i) escaped += "%41";
  post("v=" + std::string(400, 'a') + escaped);
  EXPECT_EQ(web::form_text(mem(), "v", web::kShortTextBytes).length, 500u);
}

TEST_F(Readers, QueryTextsAndNumbersReadTheQueryString) {
  query("q=a+b&id=42");
  EXPECT_EQ(text(web::query_text(mem(), "q", 8)), "a b");
  EXPECT_EQ(web::query_int(mem(), "id"), 42);
  EXPECT_EQ(web::form_int(mem(), "id"), 0);  // a GET has no body
}

TEST_F(Readers, ANumberIsDigitsOnlyAndAnythingElseIsZero) {
  const struct {
    const char* field;
    int64_t value;
  } cases[] = {{"id=007", 7},
               {"id=%31%32", 12},
               {"id=9223372036854775807", 9'223'372'036'854'775'807},
               {"id=9223372036854775808", 0},
               {"id=18446744073709551615", 0},
               {"id=18446744073709551616", 0},
               {"id=", 0},
               {"id=-1", 0},
               {"id=+1", 0},
               {"id=1.5", 0},
               {"id=12a", 0},
               {"id=%201", 0},
               {"other=1", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    query(c.field);
    EXPECT_EQ(web::query_int(mem(), "id"), c.value);
    post(c.field);
    EXPECT_EQ(web::form_int(mem(), "id"), c.value);
  }
}

TEST_F(Readers, ATypedNumberIsItsDigitsOrARefusalNeverASilentZero) {
  using web::NumberState;
  constexpr web::NumberField kDays{"days", "Window in days"};
  constexpr web::NumberField kDay{"days", "Statement day", 31};
  const struct {
    std::string body;
    const web::NumberField* field;
    int64_t value;
    NumberState state;
  } cases[] = {
      {"other=1", &kDays, 0, NumberState::kOk},
      {"days=", &kDays, 0, NumberState::kOk},
      {"days=60", &kDays, 60, NumberState::kOk},
      {"days=007", &kDays, 7, NumberState::kOk},
      {"days=%36%30", &kDays, 60, NumberState::kOk},
      {"days=9223372036854775807", &kDays, INT64_MAX, NumberState::kOk},
      {"days=9223372036854775808", &kDays, 0, NumberState::kTooLarge},
      {"days=" + std::string(63, '9'), &kDays, 0, NumberState::kTooLarge},
      // Digits alone are a number however many there are: too large past
      // the largest, their value when every one past it is a leading zero.
      {"days=" + std::string(64, '9'), &kDays, 0, NumberState::kTooLarge},
      {"days=" + std::string(65, '9'), &kDays, 0, NumberState::kTooLarge},
      {"days=" + std::string(1'000, '9'), &kDays, 0, NumberState::kTooLarge},
      {"days=" + std::string(1'000, '0') + "60", &kDays, 60, NumberState::kOk},
      {"days=" + std::string(1'000, '0'), &kDays, 0, NumberState::kOk},
      // Escapes read whole wherever they fall, and a byte that is no digit
      // found however far along it is.
      {"days=" + std::string(60, '0') + "%36%30%30%30%30", &kDays, 60'000, NumberState::kOk},
      {"days=" + std::string(61, '0') + "%36%30" + std::string(100, '0'), &kDays, 0, NumberState::kTooLarge},
      {"days=" + std::string(62, '0') + "%36%30", &kDays, 60, NumberState::kOk},
      {"days=" + std::string(63, '0') + "%36%30", &kDays, 60, NumberState::kOk},
      {"days=" + std::string(63, '0') + "%3", &kDays, 0, NumberState::kNotNumber},
      {"days=" + std::string(1'000, '9') + "x", &kDays, 0, NumberState::kNotNumber},
      {"days=" + std::string(1'000, '9') + "%41", &kDays, 0, NumberState::kNotNumber},
      {"days=" + std::string(1'000, '9') + "%4", &kDays, 0, NumberState::kNotNumber},
      {"days=" + std::string(1'000, '9') + "+", &kDays, 0, NumberState::kNotNumber},
      {"days=" + std::string(1'000, '9') + "%FF", &kDays, 0, NumberState::kNotNumber},
      {"days=60+days", &kDays, 0, NumberState::kNotNumber},
      {"days=1e2", &kDays, 0, NumberState::kNotNumber},
      {"days=+7", &kDays, 0, NumberState::kNotNumber},
      {"days=%207", &kDays, 0, NumberState::kNotNumber},
      {"days=-1", &kDays, 0, NumberState::kNotNumber},
      {"days=1.5", &kDays, 0, NumberState::kNotNumber},
      {"days=%zz", &kDays, 0, NumberState::kNotNumber},
      {"days=5%", &kDays, 0, NumberState::kNotNumber},
      {"days=50%+off", &kDays, 0, NumberState::kNotNumber},
      {"days=99999999999999999999x", &kDays, 0, NumberState::kNotNumber},
      {"days=31", &kDay, 31, NumberState::kOk},
      {"days=32", &kDay, 0, NumberState::kTooLarge},
      {"days=9223372036854775808", &kDay, 0, NumberState::kTooLarge},
      {"days=" + std::string(64, '9'), &kDay, 0, NumberState::kTooLarge},
      {"days=" + std::string(65, '9'), &kDay, 0, NumberState::kTooLarge},
      {"days=" + std::string(1'000, '9'), &kDay, 0, NumberState::kTooLarge},
      {"days=" + std::string(1'000, '0') + "31", &kDay, 31, NumberState::kOk},
      {"days=" + std::string(1'000, '0') + "32", &kDay, 0, NumberState::kTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.size() > 80 ? c.body.substr(0, 40) + "... (" + std::to_string(c.body.size()) + " bytes) ..." +
                                          c.body.substr(c.body.size() - 20)
                                    : c.body);
    post(c.body);
    const web::TypedNumber n = web::form_number(mem(), *c.field);
    EXPECT_EQ(n.value, c.value);
    EXPECT_EQ(n.state, c.state);
  }
}

// A text as a form posts it: every byte but a digit or "." as its escape.
std::string form_encoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || b == '.') {
      out += c;
    } else {
      out += {'%', kHex[b >> 4], kHex[b & 15]};
    }
  }
  return out;
}

using Money = Readers;

// An amount is digits with at most one "." and two decimals; one above the
// largest, $999,999,999.99, however many digits it has, is too large, and
// leading zeros count for nothing; anything else is no amount, a letter or a
// third decimal after many digits included. Each is typed into the field the
// program reads every amount through.
TEST_F(Money, AnAmountIsDigitsWithAtMostOneDotAndTwoDecimals) {
  const std::string thirty_nines(30, '9');
  const struct {
    std::string text;
    int64_t cents;
  } cases[] = {{"12.50", 1250},
               {"12.5", 1250},
               {"12.", 1200},
               {".5", 50},
               {"0", 0},
               {"", 0},
               {"999999999.99", 99'999'999'999},
               {"999999999.9", 99'999'999'990},
               {"000000001", 100},
               {"0000000001", 100},
               {"0000000000999999999.99", 99'999'999'999},
               {"1000000000", web::kMoneyTooLarge},
               {"1000000000.00", web::kMoneyTooLarge},
               {"1234567890", web::kMoneyTooLarge},
               {thirty_nines, web::kMoneyTooLarge},
               {thirty_nines + ".99", web::kMoneyTooLarge},
               {thirty_nines + "x", web::kMoneyInvalid},
               {"1000000000.001", web::kMoneyInvalid},
               {".", web::kMoneyInvalid},
               {"1,000", web::kMoneyInvalid},
               {"-5", web::kMoneyInvalid},
               {"$5", web::kMoneyInvalid},
               {" 5", web::kMoneyInvalid},
               {"1.234", web::kMoneyInvalid},
               {"1.2.3", web::kMoneyInvalid},
               {"5 ", web::kMoneyInvalid},
               {"1e3", web::kMoneyInvalid}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    post("amount=" + form_encoded(c.text));
    EXPECT_EQ(web::form_money(mem(), "amount"), c.cents);
  }
}

// A money field is judged by its bytes however many the request holds, its
// escapes decoded: digits past the largest amount are too large, never read
// as no amount or as nothing.
TEST_F(Readers, AMoneyFieldIsZeroWhenMissingAndInvalidWhenItCannotBeAnAmount) {
  const struct {
    std::string body;
    int64_t cents;
  } cases[] = {{"other=1", 0},
               {"amount=", 0},
               {"amount=%zz", web::kMoneyInvalid},
               {"amount=5%", web::kMoneyInvalid},
               {"amount=50%+off", web::kMoneyInvalid},
               {"amount=12.34", 1234},
               {"amount=%31%32.%33%34", 1234},
               {"amount=abc", web::kMoneyInvalid},
               {"amount=1%FF", web::kMoneyInvalid},
               {"amount=999999999.99", 99'999'999'999},
               {"amount=1%30%30%30%30%30%30%30%30%30", web::kMoneyTooLarge},
               {"amount=" + std::string(2'000, '0') + "5", 500},
               {"amount=" + std::string(512, '1'), web::kMoneyTooLarge},
               {"amount=" + std::string(513, '1'), web::kMoneyTooLarge},
               {"amount=" + std::string(2'000, '1') + ".5x", web::kMoneyInvalid}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    post(c.body);
    EXPECT_EQ(web::form_money(mem(), "amount"), c.cents);
  }
}

}  // namespace
}  // namespace vh::test
