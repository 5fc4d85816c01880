// Black-box: clients that hold their connection as long as they can, each
// against a copy of the real program of its own, all at once. Whatever the
// first client does, a second one that connects while it holds the program is
// served within 6 seconds.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/program_runner.hpp"
#include "support/tls_client.hpp"

namespace vh::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kServedWithin = std::chrono::seconds(6);
// How long the staller has the program to itself before the second client comes.
constexpr milliseconds kHeadStart{300};

const std::string kNothing = " Nothing was passed to the app.\r\n";

struct Stall {
  const char* what;
  bool handshake;        // the TLS handshake first, then plaintext; else raw bytes
  std::string opening;   // sent at once
  std::string trickle;   // then one byte of this at a time, in turn, until answered
  milliseconds every;    // the pause between two trickled bytes
  std::string answered;  // how the staller's answer begins ("": none, the connection just ends)
};

// Sends the stall until the program answers or ends the connection; answers what came back.
std::string hold(int port, const Stall& s, const std::atomic<bool>& done) {
  TlsClient c;
  if (!c.connect(port) || (s.handshake && !c.handshake())) return "(could not connect)";
  auto send = [&](const std::string& bytes) { return s.handshake ? c.send(bytes) : c.send_raw(bytes); };
  if (!s.opening.empty() && !send(s.opening)) return "(could not send)";
  for (size_t i = 0; !done; ++i) {
    const auto next = Clock::now() + s.every;
    pollfd p{c.fd(), POLLIN, 0};
    while (!done && Clock::now() < next) {
      if (poll(&p, 1, 50) > 0)
        return s.handshake ? c.receive_all() : std::string();  // answered, or ended
    }
    if (!s.trickle.empty() && !send(s.trickle.substr(i % s.trickle.size(), 1))) return "";
  }
  return "(still held)";
}

struct Outcome {
  milliseconds waited{};        // the second client's wait for its whole answer
  std::string second_status;    // its status line
  std::string staller_answer;   // what the staller got
};

// A copy of the program, started and listening.
struct Started {
  ProgramCopy copy;
  ChildProcess program;
  int port = 0;
  Started() {
    program.start(copy.launch());
    program.skip_grant_report();
    const std::string line = program.read_line();
    const std::string prefix = "https://127.0.0.1:";
    if (line.rfind(prefix, 0) == 0) port = std::stoi(line.substr(prefix.size()));
  }
};

Outcome run_stall(int port, const Stall& s) {
  Outcome o;
  std::atomic<bool> done{false};
  auto staller = std::async(std::launch::async, [&] { return hold(port, s, done); });
  std::this_thread::sleep_for(kHeadStart);
  const auto start = Clock::now();
  TlsClient second;
  if (second.open(port) && second.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
    const std::string r = second.receive_all();
    o.second_status = r.substr(0, r.find("\r\n"));
  }
  o.waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  done = true;
  o.staller_answer = staller.get();
  return o;
}

TEST(Stalls, WhateverTheFirstClientDoesTheNextIsServedWithinSixSeconds) {
  const std::string hello = TlsClient::client_hello();
  ASSERT_GT(hello.size(), 100u);
  const milliseconds slow{4'000};  // one byte every 4 seconds, under each receive's time-out
  const Stall stalls[] = {
      {"slow handshake", false, "", hello, slow, ""},
      {"slow head", true, "GET / HTTP/1.1\r\n", "X-Slow: 1\r\n", slow,
       "HTTP/1.1 400 Bad Request"},
      {"slow body", true, "POST / HTTP/1.1\r\nContent-Length: 1000\r\n\r\n", "b", slow,
       "HTTP/1.1 400 Bad Request"},
      {"short body", true, "POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789", "", slow,
       "HTTP/1.1 400 Bad Request"},
      {"bare line feeds", true, "GET / HTTP/1.1\nHost: 127.0.0.1\n\n", "", slow,
       "HTTP/1.1 400 Bad Request"},
      {"over-limit trickle", true, "POST / HTTP/1.1\r\nContent-Length: 40000000\r\n\r\n", "o",
       milliseconds{200}, "HTTP/1.1 413 Payload Too Large"},
  };
  // Every row has a program of its own, started one after the other (each sets
  // the user's folders for its child), so that the rows can run side by side.
  std::vector<std::unique_ptr<Started>> programs;
  for (size_t i = 0; i < std::size(stalls); ++i) {
    programs.push_back(std::make_unique<Started>());
    ASSERT_GT(programs.back()->port, 0) << stalls[i].what;
  }
  std::vector<std::future<Outcome>> runs;
  for (size_t i = 0; i < std::size(stalls); ++i)
    runs.push_back(std::async(std::launch::async, run_stall, programs[i]->port, stalls[i]));
  milliseconds longest{0};
  for (size_t i = 0; i < runs.size(); ++i) {
    const Stall& s = stalls[i];
    SCOPED_TRACE(s.what);
    const Outcome o = runs[i].get();
    EXPECT_EQ(o.second_status, "HTTP/1.1 303 See Other");  // signed out: to the sign-in page
    EXPECT_LT(o.waited, kServedWithin);
    EXPECT_EQ(o.staller_answer.substr(0, s.answered.size()), s.answered);
    longest = std::max(longest, o.waited);
    std::printf("%-20s second client served after %lld ms\n", s.what,
                static_cast<long long>(o.waited.count()));
  }
  RecordProperty("longest_wait_ms", static_cast<int>(longest.count()));
}

}  // namespace
}  // namespace vh::test
