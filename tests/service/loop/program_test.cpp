// Black-box: the real program, copied into a temporary folder and started with
// both keys set, serving over loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_runner.hpp"
#include "support/tls_client.hpp"

namespace vh::test {
namespace {

namespace fs = std::filesystem;

// How long the program must keep running after a client vanished.
constexpr auto kStillRunningFor = std::chrono::seconds(1);
// A waiting client may hold the program for its 5-second receive time-out.
constexpr auto kNextClientWithin = std::chrono::seconds(6);
// One request on a fresh TLS connection and the whole response.
std::string request_once(int port, const std::string& request) {
  TlsClient c;
  if (!c.open(port) || !c.send(request)) return "";
  return c.receive_all();
}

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

// Signed out, the application sends every path past its public ones to the
// sign-in page.
constexpr char kSignedOutAnswer[] = "HTTP/1.1 303 See Other";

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

}  // namespace
}  // namespace vh::test
