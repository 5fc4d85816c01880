// The request adapter on requests laid out as the service lays them out: the
// method, the target's path and query, the body, the header lines and the
// answer it records in the exchange.
#include <gtest/gtest.h>

#include <string>

#include "service/contract/exchange.hpp"
#include "web/router.hpp"
#include "web/test_pages.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

using web::Bytes;
using web::RequestMethod;
using web::RequestState;
using web::StateWord;

class Request : public WebFixture {
 protected:
  std::string text(Bytes b) const {
    return std::string(reinterpret_cast<const char*>(mem().bytes(b.address, b.length)), b.length);
  }
  RequestMethod method() const { return RequestState(mem()).method(); }
};

TEST_F(Request, TheMethodIsOneOfTheExactTokens) {
  const struct {
    const char* token;
    RequestMethod method;
  } cases[] = {{"GET", RequestMethod::kGet},     {"POST", RequestMethod::kPost}, {"HEAD", RequestMethod::kHead},
               {"get", RequestMethod::kOther},   {"PUT", RequestMethod::kOther}, {"GETS", RequestMethod::kOther},
               {"DELETE", RequestMethod::kOther}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    ASSERT_EQ(begin_request(std::string(c.token) + " / HTTP/1.1\r\n\r\n"), 1);
    EXPECT_EQ(method(), c.method);
  }
}

TEST_F(Request, TheTargetSplitsAtItsFirstQuestionMarkAndIsNotDecoded) {
  const struct {
    const char* target;
    const char* path;
    const char* query;
  } cases[] = {{"/account?id=5&x=1", "/account", "id=5&x=1"},
               {"/a?", "/a", ""},
               {"/a?b?c", "/a", "b?c"},
               {"/dash%62oard", "/dash%62oard", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(begin_request(std::string("GET ") + c.target + " HTTP/1.1\r\n\r\n"), 1);
    EXPECT_EQ(text(web::request_path(mem())), c.path);
    EXPECT_EQ(text(web::request_query(mem())), c.query);
  }
  ASSERT_EQ(begin_request("GET /dash%62oard HTTP/1.1\r\n\r\n"), 1);
  EXPECT_FALSE(web::path_equals(mem(), "/dashboard"));
  ASSERT_EQ(begin_request("GET /dashboard/ HTTP/1.1\r\n\r\n"), 1);
  EXPECT_FALSE(web::path_equals(mem(), "/dashboard"));
}

TEST_F(Request, TheBodyIsWhatTheAgreeingContentLengthCounts) {
  const struct {
    const char* head;
    int64_t begun;
    const char* body;
  } cases[] = {{"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef", 1, "abc"},
               {"POST / HTTP/1.1\r\n\r\nname=x", 1, ""},
               {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 1, ""},
               {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 1, "abc"},
               {"POST / HTTP/1.1\r\nContent-Length: x\r\n\r\nabc", 1, ""},
               {"POST / HTTP/1.1\r\nContent-Length: 7\r\n\r\nabc", 0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    ASSERT_EQ(begin_request(c.head), c.begun);
    if (c.begun == 1) {
      EXPECT_EQ(text(web::request_body(mem())), c.body);
    }
  }
}

TEST_F(Request, FortyEightHeaderFieldsParseAndFortyNineDoNot) {
  std::string fields;
  for (int i = 0; i < 48; ++i) fields += "X-" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(begin_request("GET / HTTP/1.1\r\n" + fields + "\r\n"), 1);
  EXPECT_EQ(begin_request("GET / HTTP/1.1\r\n" + fields + "X-49: v\r\n\r\n"), 0);
}

TEST_F(Request, TheAnswerIsRecordedInTheExchangeOrRefusedWhole) {
  ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  web::html_append(mem(), "body");
  EXPECT_EQ(web::response_finish(mem(), 404, kContentKindText), 0);
  const RequestExchange x(mem());
  EXPECT_EQ(x.get(ExchangeWord::kBodyLength), 4);
  EXPECT_EQ(x.get(ExchangeWord::kStatus), 404);
  EXPECT_EQ(x.get(ExchangeWord::kContentKind), kContentKindText);
  EXPECT_EQ(x.get(ExchangeWord::kHeaderLinesAddress), 0);
  EXPECT_EQ(x.get(ExchangeWord::kHeaderLinesLength), 0);

  ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  EXPECT_EQ(web::response_add_header(mem(), "Cache-Control", "no-store"), 1);
  EXPECT_EQ(header_lines(), "Cache-Control: no-store\r\n");
  EXPECT_EQ(web::response_finish(mem(), 0, kContentKindHtml), 0);
  EXPECT_EQ(x.get(ExchangeWord::kHeaderLinesLength), 25);
  // The header lines lie at the end of the span, out of the body's reach.
  EXPECT_EQ(x.get(ExchangeWord::kHeaderLinesAddress) + 2'048,
            x.get(ExchangeWord::kSpanStart) + x.get(ExchangeWord::kSpanLength));

  ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  EXPECT_EQ(web::response_add_header(mem(), "X-Long", std::string(2'100, 'v')), 0);
  EXPECT_EQ(web::response_finish(mem(), 0, kContentKindHtml), kEntryDidNotFit);
  // The next request starts without the overflow.
  ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  EXPECT_FALSE(web::overflowed(mem()));
}

TEST_F(Request, AnUnreadableHeadAfterAnOverflowIsStill400) {
  ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  web::set_overflow(mem());
  begin_request("GET / HTTP/1.1\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(web::route_request(mem(), kTestRoutes), 0);
  const RequestExchange x(mem());
  EXPECT_EQ(x.get(ExchangeWord::kStatus), 400);
  EXPECT_EQ(x.get(ExchangeWord::kBodyLength), 0);
}

}  // namespace
}  // namespace vh::test
