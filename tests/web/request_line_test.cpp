// The request line in process, through the service's intake, its static
// responder and the router: a line of the shape method, target and
// HTTP-version (RFC 9112) is served when its version is 1.x and refused with
// 505 otherwise; a line of any other shape is refused with 400 and an empty
// body, under /static/ too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

constexpr char kCss[] = "body { color: teal; }\n";
const std::string kOtherVersion =
    "This request's HTTP version is not 1.x, the one this host speaks. Nothing was passed to the app.\r\n";

class RequestLine : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    std::filesystem::create_directories(folder.path + "/static");
    std::ofstream(folder.path + "/static/app.css", std::ios::binary) << kCss;
  }
};

TEST_F(RequestLine, EachLineIsServedOrRefusedByItsShapeAndVersion) {
  const std::string host = std::string("Host: ") + kOwnHost + "\r\n\r\n";
  struct Case {
    std::string line;  // with its line ending
    int status;
    std::string body;  // "-": whatever the page is
  } cases[] = {
      {"GET / HTTP/1.1\r\n", 303, "-"},
      {"GET / HTTP/1.0\r\n", 303, "-"},
      {"GET / HTTP/1.9\r\n", 303, "-"},
      {"GET / HTTP/2.0\r\n", 505, kOtherVersion},
      {"GET / HTTP/0.9\r\n", 505, kOtherVersion},
      {"GET /static/app.css HTTP/2.0\r\n", 505, kOtherVersion},
      {"GET\r\n", 400, ""},
      {"GET /\r\n", 400, ""},
      {"\r\n", 400, ""},
      {"GET / HTTP/1.1 \r\n", 400, ""},
      {"GET / HTTP/1.1\n", 400, ""},
      {"GET / HTTP/1.1\r\r\n", 400, ""},
      {"GET  / HTTP/1.1\r\n", 400, ""},
      {" GET / HTTP/1.1\r\n", 400, ""},
      {"GET / HTTPS/1.1\r\n", 400, ""},
      {"GET / http/1.1\r\n", 400, ""},
      {"GET / HTTP/1.10\r\n", 400, ""},
      {"GET / HTTP/1\r\n", 400, ""},
      {"GET /\x80 HTTP/1.1\r\n", 400, ""},
      {"GET /static/app.css HTTP/1.1\r\n", 200, kCss},
      {"HEAD /static/app.css HTTP/1.1\r\n", 200, ""},
      {"GET /static/app.css HTTP/1.1 \r\n", 400, ""},
      {"GET /static/app.css HTTP/1.1\n", 400, ""},
      {"GET /static/app.css  HTTP/1.1\r\n", 400, ""},
      {"GET /static/app.css x HTTP/1.1\r\n", 400, ""},
      {"HEAD /static/app.css HTTPS/1.1\r\n", 400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Reply r = send(c.line + host);
    EXPECT_EQ(r.status, c.status);
    if (c.body != "-") {
      EXPECT_EQ(r.body, c.body);
    }
    if (c.status == 400) {
      EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(r.header("Content-Length"), "0");
      EXPECT_EQ(r.header("Set-Cookie"), "");
    }
  }
}

}  // namespace
}  // namespace vh::test
