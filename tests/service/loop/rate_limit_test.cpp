#include "service/loop/rate_limit.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/buffer.hpp"
#include "service/layout.hpp"
#include "service/loop/manifest.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using namespace service_layout;

using test::fault_of;
using test::TestMemory;

constexpr uint64_t kText = kRegions.large_request_buffer.offset;

struct AddressCase {
  const char* element;
  bool ok;
  uint64_t key_hi;
  uint64_t key_lo;
  uint64_t loopback;
};

TEST(ClientAddress, ParsesIpv4AndIpv6ElementsIntoClientKeys) {
  const uint64_t k192 = 0xC0000207;  // 192.0.2.7
  const uint64_t k2001 = 0x20010DB800000000;
  const AddressCase cases[] = {
      {"192.0.2.7", true, k192, 0, 0},
      {"192.0.2.7:8080", true, k192, 0, 0},
      {"192.0.2.7:0", true, k192, 0, 0},
      {"192.0.2.7:65535", true, k192, 0, 0},
      {"192.0.2.7:65536", false, 0, 0, 0},
      {"192.0.2.7:", false, 0, 0, 0},
      {"192.0.2.7:80a", false, 0, 0, 0},
      {"192.0.2.7:123456", false, 0, 0, 0},
      {"010.0.0.1", true, 0x0A000001, 0, 0},
      {"127.8.9.10", true, 0x7F08090A, 0, 1},
      {"1.2.3.256", false, 0, 0, 0},
      {"1.2.3", false, 0, 0, 0},
      {"1.2.3.4.", false, 0, 0, 0},
      {"1.2.3.4.5", false, 0, 0, 0},
      {"1..3.4", false, 0, 0, 0},
      {"1.2.3.0004", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"[2001:db8::1]:443", true, k2001, 1, 0},
      {"2001:db8::1", true, k2001, 1, 0},
      {"2001:DB8::ffff", true, k2001, 1, 0},
      {"2001:db8:0:0:1:2:3:4", true, k2001, 1, 0},
      {"::ffff:192.0.2.7", true, k192, 0, 0},
      {"[::ffff:192.0.2.7]", true, k192, 0, 0},
      {"[::ffff:192.0.2.7]:80", true, k192, 0, 0},
      {"::ffff:c000:207", true, k192, 0, 0},
      {"::ffff:127.0.0.1", true, 0x7F000001, 0, 1},
      {"::1", true, 0, 1, 1},
      {"[::1]", true, 0, 1, 1},
      {"::", true, 0, 1, 0},
      {"1:2:3:4:5:6:7::", true, 0x0001000200030004, 1, 0},
      {"[192.0.2.7]", false, 0, 0, 0},
      {"[]", false, 0, 0, 0},
      {"[::1", false, 0, 0, 0},
      {"[::1]80", false, 0, 0, 0},
      {"[::1]:", false, 0, 0, 0},
      {"fe80::1%1", false, 0, 0, 0},
      {"1::2::3", false, 0, 0, 0},
      {"1:::2", false, 0, 0, 0},
      {"1:2:3:4:5:6:7:8:9", false, 0, 0, 0},
      {"1:2:3:4::5:6:7:8", false, 0, 0, 0},
      {"1:2:3:4:5:6:7", false, 0, 0, 0},
      {"12345::1", false, 0, 0, 0},
      {"2001:db8::g", false, 0, 0, 0},
      {":1::2", false, 0, 0, 0},
      {"1::2:", false, 0, 0, 0},
      // The prefix before a dotted tail may hold at most 40 bytes.
      {"0:0:0:0:0:ffff:1.2.3.4", true, 0x01020304, 0, 0},
      {"0000:0000:0000:0000:0000:0000:0000:0000:1.2.3.4", false, 0, 0, 0},
      {"00000:0000:0000:0000:0000:0000:0000:0000:1.2.3.4", false, 0, 0, 0},
      {"::ffff:1.2.3", false, 0, 0, 0},
  };
  TestMemory t;
  const Memory& m = t.mem();
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.element);
    t.put(kText, c.element);
    uint64_t ok = parse_client_address(m, kText, std::strlen(c.element));
    ClientKeyView key(m);
    EXPECT_EQ(ok, c.ok ? 1u : 0u);
    EXPECT_EQ(key.key_hi(), c.key_hi);
    EXPECT_EQ(key.key_lo(), c.key_lo);
    EXPECT_EQ(key.loopback(), c.loopback);
  }
}

// Places a request head in the receive buffer and answers the element found.
std::string forwarded(TestMemory& t, const std::string& request) {
  std::memcpy(t.raw(kRegions.receive_buffer.offset), request.data(), request.size());
  uint64_t n = find_forwarded_for(t.mem(), request.size(), "X-Forwarded-For", 15);
  ByteSpanView span(t.mem(), kWork.forwarded_element.offset);
  EXPECT_EQ(n, span.length());
  return std::string(reinterpret_cast<const char*>(t.raw(span.offset())), span.length());
}

TEST(ForwardedFor, TakesTheLastNonEmptyElementOfTheLastLineThatHasOne) {
  TestMemory t;
  const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n";
  EXPECT_EQ(forwarded(t, get + "X-Forwarded-For: 10.0.0.1, 192.0.2.7\r\n\r\n"), "192.0.2.7");
  EXPECT_EQ(forwarded(t, get + "X-Forwarded-For: 192.0.2.7,\r\n\r\n"), "192.0.2.7");
  EXPECT_EQ(forwarded(t, get + "x-forwarded-for \t:\t 1.1.1.1 \r\n\r\n"), "1.1.1.1");
  EXPECT_EQ(
      forwarded(t, get + "X-Forwarded-For: 1.1.1.1\r\nX-Forwarded-For: 2.2.2.2, 3.3.3.3\r\n\r\n"),
      "3.3.3.3");
  EXPECT_EQ(forwarded(t, get + "X-Forwarded-For: 1.1.1.1\r\nX-Forwarded-For: , ,\r\n\r\n"),
            "1.1.1.1");
  EXPECT_EQ(forwarded(t, get + "\r\n"), "");
  // The request line is never a header, a line without a name is passed over,
  // and nothing after the head counts.
  EXPECT_EQ(forwarded(t,
                      "X-Forwarded-For: 9.9.9.9 / HTTP/1.1\r\n: 8.8.8.8\r\n\r\n"
                      "X-Forwarded-For: 7.7.7.7\r\n"),
            "");
  // A head that never ends: every received byte is looked at.
  EXPECT_EQ(forwarded(t, get + "X-Forwarded-For: 4.4.4.4"), "4.4.4.4");
}

class RateLimit : public ::testing::Test {
 protected:
  void SetUp() override { set_rates(300, 10, 300); }
  void set_rates(int64_t requests, int64_t window, int64_t burst) {
    manifest_set(m, kManifestRateRequests, requests);
    manifest_set(m, kManifestRateWindowSeconds, window);
    manifest_set(m, kManifestRateBurst, burst);
  }
  TestMemory t;
  const Memory& m = t.mem();
};

TEST_F(RateLimit, AFullBucketAdmitsTheBurstAndThenRefillsByTheRate) {
  const uint64_t now = 13'000'000'000'000;
  for (int i = 0; i < 300; ++i) ASSERT_EQ(rate_limit_take(m, 7, 0, now), 0u) << i;
  EXPECT_EQ(rate_limit_take(m, 7, 0, now), 1u);
  EXPECT_EQ(RateLimitEntryView(m, 0).limited(), 1u);
  // 33 ms refill 9,900 tokens, short of the 10,000 a request costs; 34 ms suffice.
  EXPECT_EQ(rate_limit_take(m, 7, 0, now + 33), 1u);
  EXPECT_EQ(rate_limit_take(m, 7, 0, now + 34), 0u);
  EXPECT_EQ(RateLimitEntryView(m, 0).limited(), 0u);
  // Another client has its own bucket, and an IPv6 key with the same upper word is another.
  EXPECT_EQ(rate_limit_take(m, 8, 0, now + 34), 0u);
  EXPECT_EQ(rate_limit_take(m, 7, 1, now + 34), 0u);
}

TEST_F(RateLimit, TheWaitIsInWholeSecondsAndNeverBelowOne) {
  set_rates(1, 3, 1);  // one request per 3 seconds: cost 3,000, refill 1 per ms
  const uint64_t now = 1'000'000;
  EXPECT_EQ(rate_limit_take(m, 1, 0, now), 0u);
  EXPECT_EQ(rate_limit_take(m, 1, 0, now), 3u);
  EXPECT_EQ(rate_limit_take(m, 1, 0, now + 1'500), 2u);
  EXPECT_EQ(rate_limit_take(m, 1, 0, now + 2'999), 1u);
  EXPECT_EQ(rate_limit_take(m, 1, 0, now + 3'000), 0u);
  // A long pause refills a full bucket and no more.
  EXPECT_EQ(rate_limit_take(m, 1, 0, now + 1'000'000'000), 0u);
  EXPECT_EQ(rate_limit_take(m, 1, 0, now + 1'000'000'000), 3u);
}

TEST_F(RateLimit, AClockThatStepsBackRefillsNothingUntilItPassesTheLastReading) {
  set_rates(1, 1, 1);  // cost 1,000, refill 1 per ms
  EXPECT_EQ(rate_limit_take(m, 1, 0, 50'000), 0u);
  EXPECT_EQ(rate_limit_take(m, 1, 0, 49'000), 1u);
  EXPECT_EQ(RateLimitEntryView(m, 0).last_ms(), 50'000u);
  EXPECT_EQ(rate_limit_take(m, 1, 0, 50'999), 1u);
  EXPECT_EQ(rate_limit_take(m, 1, 0, 51'000), 0u);
}

TEST_F(RateLimit, AFullTableGivesANewClientTheEntrySeenLeastRecently) {
  set_rates(1, 1, 1);
  const uint64_t now = 1'000'000;
  for (uint64_t client = 1; client <= 128; ++client)
    ASSERT_EQ(rate_limit_take(m, client, 0, now), 0u);
  // Client 1 is seen again, so client 2 is now the one seen least recently.
  EXPECT_EQ(rate_limit_take(m, 1, 0, now), 1u);
  EXPECT_EQ(rate_limit_take(m, 500, 0, now), 0u);
  EXPECT_EQ(RateLimitEntryView(m, 1).key_hi(), 500u);
  EXPECT_EQ(RateLimitEntryView(m, 0).key_hi(), 1u);
  // Client 2 returns with a full bucket, in the entry of client 3.
  EXPECT_EQ(rate_limit_take(m, 2, 0, now), 0u);
  EXPECT_EQ(RateLimitEntryView(m, 2).key_hi(), 2u);
  // Client 1 kept its drained bucket.
  EXPECT_EQ(rate_limit_take(m, 1, 0, now), 1u);
}

TEST_F(RateLimit, ARateOfZeroRequestsIsADivisionFault) {
  set_rates(0, 10, 300);
  EXPECT_EQ(fault_of([&] { rate_limit_take(m, 1, 0, 5); }),
            static_cast<int>(FaultCode::kDivideByZero));
}

}  // namespace
}  // namespace vh
