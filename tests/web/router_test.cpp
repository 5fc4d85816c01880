// The router in process: the public rows, the sign-in wall and the route
// table as one table of requests and answers, the Host check, HEAD, and the
// cookies every answer may carry.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "web/test_pages.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

class Router : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    use_routes(kTestRoutes);
  }
};

TEST_F(Router, TheWallAndTheRouteTable) {
  const std::string signed_in = session_for(1) + "; " + csrf_cookie();
  const std::string signed_out = csrf_cookie();
  struct Case {
    const char* method;
    const char* target;
    bool in;
    int status;
    const char* location;
  } cases[] = {
      {"GET", "/", false, 303, "/login"},
      {"GET", "/?x=1", false, 303, "/login"},
      {"GET", "/", true, 303, "/dashboard"},
      {"GET", "/login", true, 303, "/dashboard"},
      {"GET", "/login", false, 303, "/setup"},  // no login exists yet
      {"GET", "/dashboard", false, 303, "/login"},
      {"POST", "/dashboard", false, 303, "/login"},
      {"DELETE", "/dashboard", false, 303, "/login"},
      {"HEAD", "/dashboard", false, 303, "/login"},
      {"GET", "/nowhere", false, 303, "/login"},
      {"POST", "/entities/new", false, 303, "/login"},
      {"GET", "/dashboard", true, 200, ""},
      {"GET", "/dashboard?tab=1", true, 200, ""},
      {"HEAD", "/dashboard", true, 200, ""},
      {"GET", "/entities", true, 200, ""},
      {"POST", "/dashboard", true, 404, ""},
      {"DELETE", "/dashboard", true, 404, ""},
      {"get", "/dashboard", true, 404, ""},
      {"GET", "/entities/new", true, 404, ""},
      {"GET", "/dashboard/", true, 404, ""},
      {"GET", "/Dashboard", true, 404, ""},
      {"GET", "/dash%62oard", true, 404, ""},
      {"GET", "/nowhere", true, 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target + (c.in ? " signed in" : " signed out"));
    const Reply r = request(c.method, c.target, c.in ? signed_in : signed_out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.location(), c.location);
  }
}

TEST_F(Router, TheNotFoundPageIsFramedWithoutNavigation) {
  const Reply r = get("/nowhere", session_for(1));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("<title>Not found &middot; Varnholt</title>"), std::string::npos);
  EXPECT_NE(r.body.find("<main class=one><p>There is no page here. <a href=/dashboard>Go to the dashboard</a>."
                        "</p></main><footer>"),
            std::string::npos);
  EXPECT_EQ(r.body.find("<nav"), std::string::npos);
  EXPECT_EQ(r.body.find("action=/logout"), std::string::npos);
  EXPECT_NE(r.body.find("<a href=/password>Password</a></footer></body></html>"), std::string::npos);
}

TEST_F(Router, AnUnreadableRequestOrAForeignHostIsAnswered400BeforeAnything) {
  const std::string valid = "GET /dashboard HTTP/1.1\r\n";
  for (const std::string& head :
       {valid + "Host: evil.example\r\n\r\n", valid + "Host: 127.0.0.1:5186\r\n\r\n",
        valid + "Host: 127.0.0.1.nip.io\r\n\r\n", valid + "Host: localhost:\r\n\r\n", valid + "\r\n",
        valid + "Host: 127.0.0.1\r\nBad header\r\n\r\n"}) {
    SCOPED_TRACE(head);
    const Reply r = send(head);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("Set-Cookie"), "");
  }
  // HTTP/1.0 has no Host field to name anything.
  EXPECT_EQ(send("GET /dashboard HTTP/1.0\r\n\r\n").status, 303);
  // The program's own names, bare or with its port, in any letter case.
  for (const char* host : {"127.0.0.1", "127.0.0.1:5185", "localhost", "LocalHost:5185"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(send(valid + "Host: " + host + "\r\n\r\n").status, 303);
  }
}

TEST_F(Router, HeadIsAnsweredAsGetWithTheSameLength) {
  const std::string cookies = session_for(1) + "; " + csrf_cookie();
  const Reply get_reply = get("/dashboard", cookies);
  const Reply head_reply = request("HEAD", "/dashboard", cookies);
  EXPECT_EQ(head_reply.status, 200);
  EXPECT_EQ(head_reply.header("Content-Length"), get_reply.header("Content-Length"));
  EXPECT_EQ(head_reply.header("Content-Length"), std::to_string(get_reply.body.size()));
  EXPECT_EQ(head_reply.body, "");
}

TEST_F(Router, TheCookiesAreWrittenVerbatim) {
  const std::regex csrf("csrf=[0-9a-f]{64}; Path=/; Max-Age=604800; Secure; HttpOnly; SameSite=Lax");
  // A first visit gets a new token with its redirect; a valid one is kept.
  const Reply first = get("/");
  ASSERT_EQ(first.headers("Set-Cookie").size(), 1u);
  EXPECT_TRUE(std::regex_match(first.header("Set-Cookie"), csrf)) << first.header("Set-Cookie");
  EXPECT_EQ(get("/", csrf_cookie()).headers("Set-Cookie").size(), 0u);
  // Upper-case hex, another letter case of the name, or a malformed header
  // are no token at all.
  for (const std::string& cookies :
       {"csrf=" + std::string(64, 'A'), "Csrf=" + csrf_token(), csrf_cookie() + "; broken"}) {
    SCOPED_TRACE(cookies);
    EXPECT_EQ(get("/", cookies).headers("Set-Cookie").size(), 1u);
  }

  const Reply in = request("POST", "/test/sign-in", session_for(1) + "; " + csrf_cookie());
  EXPECT_EQ(in.location(), "/dashboard");
  const std::regex sid("sid=([0-9a-f]{64}); Path=/; Max-Age=604800; Secure; HttpOnly; SameSite=Lax");
  std::smatch token;
  const std::string line = in.header("Set-Cookie");
  ASSERT_TRUE(std::regex_match(line, token, sid)) << line;
  // The cookie signs its browser in.
  EXPECT_EQ(get("/dashboard", "sid=" + token[1].str()).status, 200);

  const Reply out = request("POST", "/test/sign-out", session_for(1) + "; " + csrf_cookie());
  EXPECT_EQ(out.headers("Set-Cookie"), std::vector<std::string>{"sid=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Lax"});
}

TEST_F(Router, ASessionLastsSevenDaysAndNotASecondMore) {
  const Reply in = request("POST", "/test/sign-in", session_for(1) + "; " + csrf_cookie());
  const std::string cookie = in.header("Set-Cookie").substr(0, 4 + 64);
  SqliteFile db(database_path());
  EXPECT_EQ(db.text("SELECT user_id, expires > datetime('now', '+7 days', '-1 minute') AND "
                    "expires <= datetime('now', '+7 days') FROM sessions WHERE user_id = 7"),
            "7|1");
  EXPECT_EQ(get("/dashboard", cookie).status, 200);
  // Seven days later the same cookie signs nobody in.
  db.run("UPDATE sessions SET expires = datetime(expires, '-7 days') WHERE user_id = 7");
  EXPECT_EQ(get("/dashboard", cookie).location(), "/login");

  EXPECT_EQ(get("/dashboard", session_for(2, "+1 minute")).status, 200);
  EXPECT_EQ(get("/dashboard", session_for(2, "-1 second")).location(), "/login");
  // A session whose user row is gone still counts; a malformed sid does not.
  EXPECT_EQ(get("/dashboard", session_for(99)).status, 200);
  EXPECT_EQ(get("/dashboard", "sid=" + std::string(64, 'A')).location(), "/login");
  EXPECT_EQ(get("/dashboard", "SID=" + session_for(3).substr(4)).location(), "/login");
}

TEST_F(Router, OnlyTheFirstCookieHeaderIsReadAndAMalformedOneHoldsNoCookies) {
  const std::string sid = session_for(1);
  const std::string head = "GET /dashboard HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // The header's name in any letter case.
  EXPECT_EQ(send(head + "COOKIE: " + sid + "\r\n\r\n").status, 200);
  // A second Cookie header is not looked at.
  EXPECT_EQ(send(head + "Cookie: a=1\r\nCookie: " + sid + "\r\n\r\n").location(), "/login");
  // 24 cookies are read; 25, or one piece without "=", are none at all.
  std::string many;
  for (int i = 0; i < 23; ++i) many += "c" + std::to_string(i) + "=v; ";
  EXPECT_EQ(get("/dashboard", many + sid).status, 200);
  const Reply over = get("/dashboard", "extra=1; " + many + sid);
  EXPECT_EQ(over.location(), "/login");
  EXPECT_EQ(over.headers("Set-Cookie").size(), 1u);  // and a new csrf token
  EXPECT_EQ(get("/dashboard", "piece; " + sid).location(), "/login");
}

}  // namespace
}  // namespace vh::test
