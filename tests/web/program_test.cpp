// The framework in the real program, over HTTPS: the sign-in wall, the Host
// check, and the framed "Not found" page for a session written straight into
// the program's database file.
#include <gtest/gtest.h>

#include <string>

#include "support/running_program.hpp"
#include "support/session_row.hpp"
#include "support/sqlite_file.hpp"
#include "support/tls_client.hpp"

namespace vh::test {
namespace {

class RunningFramework : public RunningProgram {
 protected:
  // Each call opens its own TLS connection, sends a single GET with the given Host and an optional
  // Cookie, and returns every byte received.
  std::string get(const std::string& target, const std::string& host, const std::string& cookie = "") {
    TlsClient c;
    EXPECT_TRUE(c.open(port_));
    std::string r = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!cookie.empty()) r += "Cookie: " + cookie + "\r\n";
    EXPECT_TRUE(c.send(r + "\r\n"));
    return c.receive_all();
  }
  std::string own_host() const { return "127.0.0.1:" + std::to_string(port_); }
};

// The status line is the text before the first CR LF, or the whole response if there is none.
std::string status_line(const std::string& r) { return r.substr(0, r.find("\r\n")); }

TEST_F(RunningFramework, SignedOutTheDashboardIsBehindTheSignInWall) {
  const std::string r = get("/dashboard", own_host());
  EXPECT_EQ(status_line(r), "HTTP/1.1 303 See Other");
  EXPECT_NE(r.find("\r\nLocation: /login\r\n"), std::string::npos) << r;
}

TEST_F(RunningFramework, AnotherHostNameIsRefused) {
  // The port is right but the host name is not the program's own, so the request gets 400 and no
  // cookie is set.
  const std::string r = get("/dashboard", "attacker.example:" + std::to_string(port_));
  EXPECT_EQ(status_line(r), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(r.find("Set-Cookie"), std::string::npos);
}

TEST_F(RunningFramework, ASignedInUnknownPathIsTheFramedNotFoundPage) {
  // The session row is written straight into the program's database file, so the request below is
  // signed in without going through the login page.
  const std::string token(64, '7');
  SqliteFile(copy_.database()).run(session_row_sql(token, 1));
  const std::string r = get("/nowhere", "localhost:" + std::to_string(port_), "sid=" + token);
  EXPECT_EQ(status_line(r), "HTTP/1.1 404 Not Found");
  EXPECT_NE(r.find("<title>Not found &middot; Varnholt</title>"), std::string::npos);
  // The style, script and footer show that the 404 is the full framed page rather than a bare
  // error.
  EXPECT_NE(r.find("<style>"), std::string::npos);
  EXPECT_NE(r.find("<script>"), std::string::npos);
  EXPECT_NE(r.find("<p>There is no page here. <a href=/dashboard>Go to the dashboard</a>.</p>"), std::string::npos);
  EXPECT_NE(r.find("</footer></body></html>"), std::string::npos);
}

}  // namespace
}  // namespace vh::test
