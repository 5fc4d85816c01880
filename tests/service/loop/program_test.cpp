// Black-box: the real program, copied into a temporary folder and started with
// both keys set, serving over loopback.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/db/db_channel.hpp"
#include "support/program_runner.hpp"
#include "support/tls_client.hpp"

namespace vh::test {
namespace {

namespace fs = std::filesystem;

// How long the program must keep running after a client vanished.
constexpr auto kStillRunningFor = std::chrono::seconds(1);
// A waiting client may hold the program for its 5-second receive time-out
// (the host's own tests hold that figure); the next one is served after it,
// with room for a loaded machine (with a busy loop on every core it was
// served 5.0 s after it came) and long before the client's own time-out,
// which a program that kept the waiting client for good would run into.
constexpr auto kNextClientWithin = std::chrono::seconds(15);
// One request on a fresh TLS connection and the whole response.
std::string request_once(int port, const std::string& request) {
  TlsClient c;
  if (!c.open(port) || !c.send(request)) return "";
  return c.receive_all();
}
// The same from a client that says it has sent all it will (close_notify), as
// a browser does once it has read a whole answer: a refusal's drain ends there.
std::string request_and_end(int port, const std::string& request) {
  TlsClient c;
  if (!c.open(port) || !c.send(request)) return "";
  c.send_close_notify();
  return c.receive_all();
}

// Signed out, the application sends every path past its public ones to the
// sign-in page.
constexpr char kSignedOutAnswer[] = "HTTP/1.1 303 See Other";

const std::string kSecurityLines[] = {
    "X-Content-Type-Options: nosniff\r\n",
    "Content-Security-Policy: frame-ancestors 'self'\r\n",
    "Referrer-Policy: strict-origin-when-cross-origin\r\n",
    "Strict-Transport-Security: max-age=31536000\r\n"};

class RunningProgram : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("VARNHOLT_PROGRAM"), nullptr);
    ASSERT_TRUE(program_.start(copy_.launch()));
    // The grant report comes first, then the address line.
    program_.skip_grant_report();
    std::string line = program_.read_line();
    const std::string prefix = std::string("https://127.0.0.1:");
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    port_ = std::stoi(line.substr(prefix.size()));
    ASSERT_GT(port_, 0);
  }

  std::string get(const std::string& target = "/") {
    return request_once(port_, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }

  ProgramCopy copy_;
  const fs::path& folder_ = copy_.folder();
  ChildProcess program_;
  int port_ = 0;
};

std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }
std::string body_of(const std::string& response) {
  const size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? "(no head)" : response.substr(end + 4);
}
std::string header_of(const std::string& response, const std::string& name) {
  const size_t at = response.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "(none)";
  const size_t from = at + 4 + name.size();
  return response.substr(from, response.find("\r\n", from) - from);
}

TEST_F(RunningProgram, AnswersTheApplicationWithTheSecurityHeadersAndCloses) {
  std::string r = get("/nothing-here");
  EXPECT_EQ(status_line(r), kSignedOutAnswer);
  EXPECT_NE(r.find("\r\nLocation: /login\r\n"), std::string::npos);
  size_t at = 0;
  for (const std::string& line : kSecurityLines) {
    size_t found = r.find(line);
    ASSERT_NE(found, std::string::npos) << line;
    EXPECT_GT(found, at) << "out of order: " << line;
    at = found;
  }
  EXPECT_NE(r.find("Connection: close\r\n\r\n"), std::string::npos);
  EXPECT_NE(r.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
}

TEST_F(RunningProgram, AHeadOverTheLimitIsAnswered413) {
  TlsClient c;
  ASSERT_TRUE(c.open(port_));
  ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nX-Big: " + std::string(20'000, 'x')));
  c.send_close_notify();
  std::string r = c.receive_all();
  EXPECT_EQ(status_line(r), "HTTP/1.1 413 Payload Too Large");
  EXPECT_NE(r.find("did not end within the 16,384 bytes"), std::string::npos);
}

TEST_F(RunningProgram, ABodyThatEndsEarlyIsAnswered400) {
  TlsClient c;
  ASSERT_TRUE(c.open(port_));
  ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789"));
  c.send_close_notify();
  std::string r = c.receive_all();
  EXPECT_EQ(status_line(r), "HTTP/1.1 400 Bad Request");
  EXPECT_NE(r.find("The body ended after 10 of the 100 bytes its Content-Length declared."),
            std::string::npos);
}

TEST_F(RunningProgram, ASilentClientDoesNotKeepTheNextOneWaiting) {
  TlsClient silent;
  ASSERT_TRUE(silent.open(port_));
  usleep(200'000);  // the program has taken the silent one first
  auto start = std::chrono::steady_clock::now();
  std::string r = get();
  EXPECT_EQ(status_line(r), kSignedOutAnswer);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kNextClientWithin);
}

TEST_F(RunningProgram, KeepsServingAfterAClientVanishedMidRequest) {
  {
    TlsClient gone;
    ASSERT_TRUE(gone.open(port_));
    ASSERT_TRUE(gone.send("POST / HTTP/1.1\r\nContent-Length: 5000\r\n\r\npartial"));
    usleep(100'000);
    gone.vanish();
  }
  EXPECT_EQ(status_line(get()), kSignedOutAnswer);
  EXPECT_EQ(program_.wait_exit(kStillRunningFor), ChildProcess::kStillRunning) << "the program ended";
}

TEST_F(RunningProgram, ServesStaticFilesWithTheirTypeAndExactLength) {
  fs::create_directories(folder_ / "static");
  std::ofstream(folder_ / "static" / "app.css", std::ios::binary) << "body { color: teal; }\n";
  const std::string css = get("/static/app.css");
  EXPECT_EQ(status_line(css), "HTTP/1.1 200 OK");
  EXPECT_NE(css.find("\r\nContent-Type: text/css; charset=utf-8\r\nContent-Length: 22\r\n"),
            std::string::npos) << css;
  EXPECT_NE(css.find("\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"),
            std::string::npos) << css;
  EXPECT_EQ(css.substr(css.find("\r\n\r\n") + 4), "body { color: teal; }\n");
  // HEAD: the same head, and no body.
  const std::string head =
      request_once(port_, "HEAD /static/app.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(head, css.substr(0, css.find("\r\n\r\n") + 4));
}

TEST_F(RunningProgram, BadNamesAreNotFoundAndAFileOverTheLimitCannotBeRead) {
  fs::create_directories(folder_ / "static");
  std::ofstream(folder_ / "static" / "con.txt") << "reserved";
  std::ofstream(folder_ / "static" / "big.bin", std::ios::binary) << std::string(599'985, 'b');
  for (const char* target : {"/static/con.txt", "/static/../Varnholt.grants.json",
                             "/static/..%2FVarnholt.grants.json", "/static/%2e%2e",
                             "/static/my%20file.css", "/static/missing.css"}) {
    SCOPED_TRACE(target);
    const std::string r = get(target);
    EXPECT_EQ(status_line(r), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(r.substr(r.find("\r\n\r\n") + 4), "Not found.\r\n");
  }
  const std::string big = get("/static/big.bin");
  EXPECT_EQ(status_line(big), "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(big.substr(big.find("\r\n\r\n") + 4), "That file could not be read.\r\n");
}

TEST_F(RunningProgram, FramingThatAnotherReaderCouldTakeOtherwiseIsRefusedAndHeadGetsNoBody) {
  const std::string nothing = " Nothing was passed to the app.\r\n";
  const std::string differ = "This request has two Content-Length fields that differ." + nothing;
  const std::string not_digits = "This request's Content-Length is not a plain number of bytes." + nothing;
  const std::string coding =
      "This request has a Transfer-Encoding, and this host takes only a body whose length a "
      "Content-Length declares." + nothing;
  const std::string over =
      "This request's body is 99,999,999 bytes and this service accepts 31,522,816 (its declared "
      "maximum body)." + nothing;
  const std::string app_answer = get("/");
  ASSERT_EQ(status_line(app_answer), kSignedOutAnswer);
  auto post = [](const std::string& fields, const std::string& body = "hello") {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n" + body;
  };
  struct Case {
    std::string request;
    std::string status_line;
    std::string body;            // the exact body that comes back
    std::string content_length;  // empty: the body's own length
  } cases[] = {
      {post("Content-Length: 5\r\nContent-Length: 6\r\n"), "HTTP/1.1 400 Bad Request", differ, ""},
      {post("Content-Length: -5\r\n"), "HTTP/1.1 400 Bad Request", not_digits, ""},
      {post("Content-Length: 0x5\r\n"), "HTTP/1.1 400 Bad Request", not_digits, ""},
      {post("Content-Length: 1 0\r\n"), "HTTP/1.1 400 Bad Request", not_digits, ""},
      {post("Content-Length: 5, 5\r\n"), "HTTP/1.1 400 Bad Request", not_digits, ""},
      {post("Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n"),
       "HTTP/1.1 400 Bad Request", coding, ""},
      {post("transfer-encoding: gzip\r\nContent-Length: 5\r\n"), "HTTP/1.1 400 Bad Request", coding,
       ""},
      {"GET / HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported",
       "This request's HTTP version is not 1.x, the one this host speaks." + nothing, ""},
      {"GET / HTTP/1.0\r\n\r\n", kSignedOutAnswer, body_of(app_answer), ""},
      {post("Content-Length: 5\r\nContent-Length: 5\r\n"), kSignedOutAnswer,
       body_of(app_answer), ""},
      // HEAD: the head as for GET, its Content-Length included, and no body.
      {"HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kSignedOutAnswer, "",
       header_of(app_answer, "Content-Length")},
      {"HEAD / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", "HTTP/1.1 413 Payload Too Large", "",
       std::to_string(over.size())},
      {"HEAD / HTTP/1.1\r\nContent-Length: x\r\n\r\n", "HTTP/1.1 400 Bad Request", "",
       std::to_string(not_digits.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, c.request.find("\r\n\r\n")));
    const std::string r = request_and_end(port_, c.request);
    EXPECT_EQ(status_line(r), c.status_line);
    EXPECT_EQ(body_of(r), c.body);
    EXPECT_EQ(header_of(r, "Content-Length"),
              c.content_length.empty() ? std::to_string(c.body.size()) : c.content_length);
  }
}

TEST_F(RunningProgram, ARequestLineOfAnotherShapeIs400WithAnEmptyBodyAndNoFileIsServedForIt) {
  fs::create_directories(folder_ / "static");
  std::ofstream(folder_ / "static" / "app.css", std::ios::binary) << "body { color: teal; }\n";
  const std::string host = "Host: 127.0.0.1\r\n\r\n";
  for (const std::string& line :
       {std::string("GET\r\n"), std::string("\r\n"), std::string("GET / HTTP/1.1 \r\n"), std::string("GET / HTTP/1.1\n"),
        std::string("GET / HTTPS/1.1\r\n"), std::string("GET /static/app.css  HTTP/1.1\r\n"),
        std::string("GET /static/app.css HTTP/1.1\n")}) {
    SCOPED_TRACE(line);
    const std::string r = request_and_end(port_, line + host);
    EXPECT_EQ(status_line(r), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(header_of(r, "Content-Length"), "0");
    EXPECT_EQ(body_of(r), "");
  }
  EXPECT_EQ(status_line(get("/static/app.css")), "HTTP/1.1 200 OK");
}

TEST_F(RunningProgram, ABodyOfThirtyMebibytesSentAtLoopbackSpeedReachesTheApp) {
  const std::string body(30 * 1'048'576, 'u');
  const std::string r = request_once(
      port_, "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(status_line(r), kSignedOutAnswer);  // the app's own answer
}

TEST_F(RunningProgram, AConsoleThatWentAwayLosesOnlyItsLines) {
  program_.close_output();  // the terminal's window was closed
  // The first request's posture line cannot be written; the request is served.
  EXPECT_EQ(status_line(get()), kSignedOutAnswer);
  EXPECT_EQ(status_line(get()), kSignedOutAnswer);
  EXPECT_EQ(program_.wait_exit(kStillRunningFor), ChildProcess::kStillRunning) << "the program ended";
}

TEST_F(RunningProgram, ASecondCopyOnTheFolderIsRefusedAndAKilledOneBlocksNothing) {
  ChildProcess second(copy_.launch());
  ASSERT_TRUE(second.started());
  second.skip_grant_report();
  EXPECT_EQ(second.read_line(), std::string(host::db::kSecondCopyMessageLead) + folder_.string() +
                                    host::db::kSecondCopyMessageTail + "\r\n");
  EXPECT_EQ(second.wait_exit(), 7);
  EXPECT_EQ(status_line(get()), kSignedOutAnswer);  // the first serves on
  program_.stop();  // killed, as with kill -9: the lock goes with it
  ChildProcess next(copy_.launch());
  ASSERT_TRUE(next.started());
  next.skip_grant_report();
  EXPECT_EQ(next.read_line().rfind("https://127.0.0.1:", 0), 0u);
}

TEST_F(RunningProgram, Tls12IsSpokenOnlyWithEphemeralKeysAndAnAeadCipher) {
  struct Case {
    const char* suites;
    bool served;
  } cases[] = {
      {"AES128-GCM-SHA256", false},          // TLS_RSA_WITH_AES_128_GCM_SHA256: no forward secrecy
      {"AES128-SHA", false},                 // TLS_RSA_WITH_AES_128_CBC_SHA
      {"ECDHE-RSA-AES128-SHA", false},       // CBC
      {"ECDHE-RSA-AES256-SHA384", false},    // CBC
      {"ECDHE-RSA-AES128-GCM-SHA256", true},
      {"ECDHE-RSA-AES256-GCM-SHA384", true},
      {"ECDHE-RSA-CHACHA20-POLY1305", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suites);
    TlsClient client;
    client.set_versions(TLS1_2_VERSION, TLS1_2_VERSION);
    client.set_tls12_suites(c.suites);
    const bool opened = client.open(port_);
    EXPECT_EQ(opened, c.served);
    if (!opened) continue;
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(status_line(client.receive_all()), kSignedOutAnswer);
  }
  EXPECT_EQ(status_line(get()), kSignedOutAnswer);  // TLS 1.3 as before
}

}  // namespace
}  // namespace vh::test
