// A request that names its host or its origin twice, in process against a
// real database file: two Host lines are answered 400 as a foreign Host is,
// two Origin lines on a form post 403 as a foreign Origin is, whichever line
// names the program and however each name is cased, and neither writes
// anything.
#include <gtest/gtest.h>

#include <string>

#include "web/test_pages.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

constexpr char kOwnOrigin[] = "Origin: https://127.0.0.1:5185\r\n";
constexpr char kForeignOrigin[] = "Origin: https://bank.example\r\n";
constexpr char kOwnOriginLower[] = "origin: https://127.0.0.1:5185\r\n";
const std::string kOwnHostLine = std::string("Host: ") + kOwnHost + "\r\n";
// A field's name is case-insensitive (RFC 9110, 5.1): these lines count as
// Host and Origin lines as the others do.
const std::string kOwnHostLower = std::string("host: ") + kOwnHost + "\r\n";
const std::string kOwnHostUpper = std::string("HOST: ") + kOwnHost + "\r\n";

class RepeatedHeaders : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    use_routes(kTestRoutes);
    cookies = session_for(1) + "; " + csrf_cookie();
  }
  // The person form's post with the head lines given in place of the Host line.
  Reply add_person(const std::string& lines) {
    const std::string body = "csrf=" + csrf_token() + "&name=Ada&kind=person&notes=";
    return send("POST /entities/new HTTP/1.1\r\n" + lines + "Cookie: " + cookies +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  std::string people() const { return SqliteFile(database_path()).text("SELECT count(*) FROM entities"); }

  std::string cookies;
};

TEST_F(RepeatedHeaders, TwoHostLinesAreAnswered400AndWriteNothing) {
  const struct {
    const char* what;
    std::string lines;
  } cases[] = {
      {"the own host twice", kOwnHostLine + kOwnHostLine},
      {"the own host, then another", kOwnHostLine + "Host: evil.example\r\n"},
      {"another host, then the own", "Host: evil.example\r\n" + kOwnHostLine},
      {"the own host in two spellings", kOwnHostLine + "Host: localhost:5185\r\n"},
      {"the own host twice in lower case", kOwnHostLower + kOwnHostLower},
      {"the own host in two cases", kOwnHostLine + kOwnHostUpper},
      {"the own host in lower case, then another", kOwnHostLower + "HOST: evil.example\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = add_person(c.lines);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("Set-Cookie"), "");
    // A page is refused the same way, before the session is looked at.
    EXPECT_EQ(send("GET /entities HTTP/1.1\r\n" + c.lines + "Cookie: " + cookies + "\r\n\r\n").status, 400);
  }
  EXPECT_EQ(people(), "0");
  EXPECT_EQ(log_text().find("entities added"), std::string::npos);
  // One Host line of the program's own is served, in any case.
  EXPECT_EQ(add_person(kOwnHostLine).status, 303);
  EXPECT_EQ(add_person(kOwnHostLower).status, 303);
  EXPECT_EQ(people(), "2");
}

TEST_F(RepeatedHeaders, TwoOriginLinesOnAPostAreRefused403AsAForeignOriginIsAndWriteNothing) {
  const struct {
    const char* what;
    std::string lines;
  } cases[] = {
      {"a foreign origin, for comparison", kOwnHostLine + kForeignOrigin},
      {"the own origin twice", kOwnHostLine + kOwnOrigin + kOwnOrigin},
      {"the own origin, then another", kOwnHostLine + kOwnOrigin + kForeignOrigin},
      {"another origin, then the own", kOwnHostLine + kForeignOrigin + kOwnOrigin},
      {"the own origin in two cases", kOwnHostLine + kOwnOrigin + kOwnOriginLower},
      {"the own origin twice in lower case", kOwnHostLine + kOwnOriginLower + kOwnOriginLower},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = add_person(c.lines);
    EXPECT_EQ(r.status, 403);
    EXPECT_NE(r.body.find("<title>That form has expired &middot; Varnholt</title>"), std::string::npos);
  }
  EXPECT_EQ(people(), "0");
  EXPECT_EQ(log_text().find("entities added"), std::string::npos);
  // One Origin line of the program's own is let through, in any case.
  EXPECT_EQ(add_person(kOwnHostLine + kOwnOrigin).status, 303);
  EXPECT_EQ(add_person(kOwnHostLine + kOwnOriginLower).status, 303);
  EXPECT_EQ(people(), "2");
}

}  // namespace
}  // namespace vh::test
