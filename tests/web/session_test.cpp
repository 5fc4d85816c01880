// The cookie routines on their own: a Set-Cookie value that cannot be built
// at any of its steps refuses the whole answer, and the token check.
#include <gtest/gtest.h>

#include <string>

#include "web/session.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

class Cookies : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  }
  web::Bytes put(const std::string& s) { return web::arena_copy(mem(), s); }
};

TEST_F(Cookies, ACookieThatFailsAtAnyStepOfItsBuildingRefusesTheAnswer) {
  const struct {
    const char* what;
    std::string name, value;
  } cases[] = {
      {"a value that is no cookie-value", "sid", "a;b"},
      {"a name that is no token", "s id", "x"},
      {"a control character", "sid", std::string("a\x01", 2)},
      // "sid=" and the value fit the 400-byte cookie text; one attribute after
      // them does not: Path, Max-Age, Secure, then SameSite.
      {"Path past the cookie text", "sid", std::string(390, 'v')},
      {"Max-Age past the cookie text", "sid", std::string(380, 'v')},
      {"Secure past the cookie text", "sid", std::string(370, 'v')},
      {"SameSite past the cookie text", "sid", std::string(350, 'v')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
    EXPECT_EQ(web::set_cookie(mem(), c.name, put(c.value), web::kSessionSeconds), 0);
    EXPECT_TRUE(web::overflowed(mem()));
    EXPECT_EQ(header_lines(), "");
  }
  ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  EXPECT_GT(web::set_cookie(mem(), "sid", put(std::string(64, 'a')), -1), 0);
  EXPECT_EQ(header_lines(), "Set-Cookie: sid=" + std::string(64, 'a') + "; Path=/; Secure; HttpOnly; SameSite=Lax\r\n");
}

TEST_F(Cookies, ATokenIsSixtyFourLowerCaseHexDigits) {
  EXPECT_EQ(web::is_hex64(mem(), put(std::string(64, 'f'))), 1);
  EXPECT_EQ(web::is_hex64(mem(), put("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")), 1);
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
                                 std::string(63, 'a') + "g", std::string()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(web::is_hex64(mem(), put(bad)), 0);
  }
}

}  // namespace
}  // namespace vh::test
