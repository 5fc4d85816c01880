// Client identification and the per-client limit inside the main loop,
// through a scripted host whose clock moves 0.1 ms at every reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/scripted_host.hpp"
#include "service/loop/main_loop.hpp"
#include "service/loop/manifest.hpp"

namespace vh {
namespace {

using test::parse_response;
using test::ScriptedMemory;

int64_t empty_answer(const Memory&) { return 0; }

std::string request_from(const std::string& forwarded) {
  return "GET / HTTP/1.1\r\nHost: a\r\n" +
         (forwarded.empty() ? "" : "X-Forwarded-For: " + forwarded + "\r\n") + "\r\n";
}

// Runs one connection per request and answers each response's status line.
std::vector<std::string> serve_all(ScriptedMemory& sm, const std::vector<std::string>& requests) {
  sm.set_manifest(kManifestMaxConnections, static_cast<int64_t>(requests.size()));
  for (const std::string& r : requests) sm.connect({r});
  run_service_host(sm.mem(), &empty_answer, kChannelConsoleOut, kChannelNetwork, kChannelClock);
  std::vector<std::string> statuses;
  for (const auto& c : sm.host().done) statuses.push_back(parse_response(c.written).status_line);
  return statuses;
}

TEST(ClientLimit, ALimitedClientIsRefused429WithItsWaitInWholeSeconds) {
  ScriptedMemory sm;
  sm.set_manifest(kManifestPerIp, 1);  // limit even the shared loopback client
  sm.set_manifest(kManifestRateRequests, 1);
  sm.set_manifest(kManifestRateWindowSeconds, 3);
  sm.set_manifest(kManifestRateBurst, 1);
  EXPECT_EQ(serve_all(sm, {request_from(""), request_from("")}),
            (std::vector<std::string>{"HTTP/1.1 200 OK", "HTTP/1.1 429 Too Many Requests"}));
  test::Response refused = parse_response(sm.host().done[1].written);
  EXPECT_EQ(refused.body, "Refused: too many requests from this client. Retry in 3 second(s).\r\n");
  EXPECT_EQ(refused.header("Retry-After"), "3");
  EXPECT_EQ(refused.header("Content-Type"), "text/plain; charset=utf-8");
  // The posture does not claim the limit is skipped for the client it limits.
  const std::string& console = sm.host().console;
  EXPECT_EQ(console.substr(console.find('\n') + 1),
            "posture: the client address is 127.0.0.1, which EVERY caller of this host shares, so "
            "one client cannot be told from another -- the per-client rate limit is applied to it "
            "as one bucket shared by everything that connects, as `perIp` declares.\n");
}

TEST(ClientLimit, BehindATrustedProxyEachForwardedClientHasItsOwnBucket) {
  ScriptedMemory sm;
  sm.set_manifest(kManifestBehindProxy, 1);
  sm.set_manifest(kManifestTrustForwardedFor, 1);
  sm.set_manifest(kManifestRateRequests, 1);
  sm.set_manifest(kManifestRateWindowSeconds, 1);
  sm.set_manifest(kManifestRateBurst, 2);
  const std::string a = request_from("10.0.0.1, 192.0.2.7"), b = request_from("[2001:db8::1]:443");
  EXPECT_EQ(serve_all(sm, {a, a, a, b, request_from("2001:db8::ffff"),
                           request_from("not an address"), request_from("not an address")}),
            (std::vector<std::string>{"HTTP/1.1 200 OK", "HTTP/1.1 200 OK",
                                      "HTTP/1.1 429 Too Many Requests", "HTTP/1.1 200 OK",
                                      "HTTP/1.1 200 OK", "HTTP/1.1 200 OK", "HTTP/1.1 200 OK"}));
  // The posture names a forwarded client with a live limit; an address that
  // does not parse is the loopback client, which is not limited here, and the
  // first such request brings the proxy warning.
  const std::string& console = sm.host().console;
  EXPECT_EQ(console.substr(console.find('\n') + 1),
            "posture: the client address names one client (forwarded by the declared proxy) -- "
            "the per-client rate limit is live.\n"
            "posture: this service declares a proxy trusting `X-Forwarded-For` and the first "
            "request did not carry one, so the client is its socket (127.0.0.1) -- which every "
            "caller shares. Either the proxy in front is not setting that header, or something "
            "else is reaching this port.\n");
}

TEST(ClientLimit, WithTheBuiltInManifestNoRequestIsEverLimited) {
  ScriptedMemory sm;
  std::vector<std::string> requests(310, request_from("192.0.2.7"));
  std::vector<std::string> statuses = serve_all(sm, requests);
  ASSERT_EQ(statuses.size(), 310u);
  for (const std::string& s : statuses) ASSERT_EQ(s, "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace vh
