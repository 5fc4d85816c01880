// The crypto service: its three requests, its refusals, the append and take
// sequence, and that nothing of one request outlives it.
#include "service/trusted/crypto_service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/api/memory_map.hpp"
#include "service/contract/places.hpp"
#include "service/crypto_oracle.hpp"
#include "service/layout.hpp"
#include "service/loop/main_loop.hpp"
#include "service/loop/manifest.hpp"
#include "service/scripted_host.hpp"
#include "support/test_memory.hpp"
#include "web/layout.hpp"

namespace vh {
namespace {

using contract::kServiceCalls;

using web_layout::kApplication;

using namespace service_layout;
constexpr const service_layout::CryptoWindow& cw = service_layout::kWindow;

constexpr uint64_t kArea = kRegions.service_area.offset;
constexpr uint64_t kSource = kServiceCalls.crypto_request.offset;
constexpr uint64_t kReply = kServiceCalls.crypto_reply.offset;

// A CryptoRequest in words and zero-filled texts.
struct Words {
  std::vector<uint8_t> bytes;
  Words& word(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Words& text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    while (bytes.size() % 8) bytes.push_back(0);
    return *this;
  }
};
Words hash_request(const std::string& password) { return Words().word(1).word(password.size()).text(password); }
Words check_request(const std::string& password, const std::string& stored) {
  return Words().word(2).word(password.size()).text(password).word(stored.size()).text(stored);
}

class CryptoService : public ::testing::Test {
 protected:
  test::TestMemory t{kGuestMemorySize, test::crypto_calls()};
  const Memory& m = t.mem();

  void SetUp() override { test::crypto_host() = {}; }
  int64_t append(const Words& w) {
    m.copy_in(kSource, w.bytes.data(), w.bytes.size());
    return crypto_request_append(m, kSource, static_cast<int64_t>(w.bytes.size()), kArea);
  }
  int64_t take(uint64_t capacity = kServiceCalls.crypto_reply.size) { return crypto_response_take(m, kReply, capacity, kArea); }
  int64_t exchange(const Words& w) {
    append(w);
    return take();
  }
  uint64_t reply_word(uint64_t i) const { return m.load_u64(kReply + 8 * i); }
  std::string reply_text() const {
    return std::string(reinterpret_cast<const char*>(t.raw(kReply + 16)), reply_word(1));
  }
  // Neither the request nor the reply buffer nor the window's password and
  // output fields hold anything.
  void expect_cleared() const {
    for (const Region& r : {kTrustedArea.crypto_request, kTrustedArea.crypto_response})
      for (uint64_t i = 0; i < r.size; ++i) ASSERT_EQ(*t.raw(r.offset + i), 0) << r.offset;
    for (uint64_t i = 0; i < cw.kRequestFieldsWipeBytes; ++i) ASSERT_EQ(*t.raw(kTrustedArea.crypto_window.offset + i), 0) << i;
    for (uint64_t i = 0; i < cw.kOutputHeadWipeBytes; ++i)
      ASSERT_EQ(*t.raw(kTrustedArea.crypto_window.offset + cw.output.offset + i), 0) << i;
  }
};

TEST_F(CryptoService, RandomBytesDifferAtEveryCall) {
  ASSERT_EQ(exchange(Words().word(0).word(32)), 48);
  EXPECT_EQ(reply_word(0), 0u);
  EXPECT_EQ(reply_word(1), 32u);
  const std::string first = reply_text();
  ASSERT_EQ(exchange(Words().word(0).word(32)), 48);
  EXPECT_NE(reply_text(), first);
  ASSERT_EQ(exchange(Words().word(0).word(5)), 24);
  EXPECT_EQ(m.load_u64(kReply + 16) >> 40, 0u);  // the fill after the 5 bytes is zero
}

TEST_F(CryptoService, PasswordsAreHashedAndCheckedAndClearedAfterwards) {
  const std::string salt = "sixteen byte slt";
  ASSERT_EQ(exchange(hash_request("open sesame")), 16 + 96);
  const std::string text = reply_text();
  ASSERT_EQ(text.size(), 91u);
  EXPECT_EQ(test::b64_decode(text.substr(47)),
            test::pbkdf2("open sesame", test::b64_decode(text.substr(22, 24)), 600'000, 32));
  expect_cleared();
  const std::string few = test::openssl_hash_text("open sesame", salt, 10, 32);
  ASSERT_EQ(exchange(check_request("open sesame", few)), 32);
  EXPECT_EQ(reply_word(1), 16u);
  EXPECT_EQ(reply_word(2), 1u);
  EXPECT_EQ(reply_word(3), 1u);  // ten iterations: renew it
  expect_cleared();
  ASSERT_EQ(exchange(check_request("open sesamE", few)), 32);
  EXPECT_EQ(reply_word(2), 0u);
  EXPECT_EQ(reply_word(3), 0u);
  ASSERT_EQ(exchange(hash_request("")), 16 + 96);
}

TEST_F(CryptoService, RequestsItCannotServeGetNoReply) {
  const std::string stored = test::openssl_hash_text("pw", "sixteen byte slt", 1, 32);
  Words long_hash = hash_request("pw");
  long_hash.word(0);
  Words short_check = check_request("pw", stored);
  short_check.bytes.resize(short_check.bytes.size() - 8);
  struct Case {
    const char* what;
    Words request;
  } cases[] = {
      {"0 random bytes", Words().word(0).word(0)},
      {"4,097 random bytes", Words().word(0).word(4'097)},
      {"a word after the count", Words().word(0).word(32).word(0)},
      {"shorter than two words", Words().word(0)},
      {"operation 3", Words().word(3).word(1)},
      {"a password of 1,025 bytes", hash_request(std::string(1'025, 'p'))},
      {"a hash request with more bytes", long_hash},
      {"a stored hash of length 0", Words().word(2).word(2).text("pw").word(0)},
      {"a stored hash of 257 bytes", check_request("pw", std::string(257, 'a'))},
      {"a check cut short", short_check},
      {"a stored text that is no hash", check_request("pw", "$pbkdf2-sha256$1$$")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(append(c.request), static_cast<int64_t>(c.request.bytes.size())) << c.what;
    EXPECT_EQ(test::fault_of([&] { crypto_response_or_abort(m, kReply, 512, kArea); }), 1) << c.what;
    expect_cleared();
    EXPECT_EQ(take(), -1) << c.what << ": nothing is left pending";
  }
}

TEST_F(CryptoService, AppendAndTakeInSequence) {
  Words r = Words().word(0).word(16);
  m.copy_in(kSource, r.bytes.data(), 16);
  EXPECT_EQ(crypto_request_append(m, kSource, 8, kArea), 8);
  EXPECT_EQ(crypto_request_append(m, kSource + 8, 8, kArea), 8);
  EXPECT_EQ(take(31), -1);  // too small: the reply stays waiting
  EXPECT_EQ(take(), 32);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(test::fault_of([&] { crypto_request_or_abort(m, kSource, -1, kArea); }), 1);
  // An append after the delivered reply starts afresh; one past 4,096 bytes appends nothing.
  EXPECT_EQ(crypto_request_append(m, kSource, 16, kArea), 16);
  EXPECT_EQ(crypto_request_append(m, kSource, 4'081, kArea), -1);
  EXPECT_EQ(take(), 32);
}

TEST_F(CryptoService, AFaultWhileHashingLeavesNoPasswordBehind) {
  test::crypto_host().random_fails = true;
  append(hash_request("open sesame"));
  EXPECT_EQ(test::fault_of([&] { take(); }), 3);
  expect_cleared();
}

TEST_F(CryptoService, EveryRequestOfTheServiceHostStartsWithNothingPending) {
  test::ScriptedMemory sm;
  const Memory& sm_m = sm.mem();
  // What a request that faulted halfway through its crypto call left behind.
  crypto_request_append(sm_m, kSource, 8, kArea);
  sm_m.store_u64(kArea + cw.password_length, 5);
  static uint64_t seen;
  seen = 99;
  auto entry = [](const Memory& mem) -> int64_t {
    seen = mem.load_u64(kTrustedArea.crypto_state.offset) + mem.load_u64(kArea + cw.password_length);
    return 0;
  };
  sm.set_manifest(kManifestMaxConnections, 1);
  sm.connect({"GET / HTTP/1.1\r\n\r\n"});
  run_service_host(sm_m, entry, kChannelConsoleOut, kChannelNetwork, kChannelClock);
  EXPECT_EQ(seen, 0u);
}

TEST_F(CryptoService, APasswordRequestThatWouldNotFitTheAreaIsAFault) {
  const uint64_t cap = kServiceCalls.crypto_request.size;
  const std::string password(1'024, 'p'), stored(256, 's');
  m.copy_in(kApplication.query_request.offset, password.data(), password.size());
  m.copy_in(kApplication.query_request.offset + 2'048, stored.data(), stored.size());
  EXPECT_EQ(write_password_request(m, kSource, cap, 2, kApplication.query_request.offset, 1'024,
                                   kApplication.query_request.offset + 2'048, 256),
            24u + 1'024 + 256);
  EXPECT_EQ(m.load_u64(kSource + 16 + 1'024), 256u);
  m.fill(kReply, kServiceCalls.crypto_reply.size, 0xAB);
  for (uint64_t length : {cap, cap - 15, ~uint64_t{0}})
    EXPECT_EQ(test::fault_of([&] {
                write_password_request(m, kSource, cap, 1, kApplication.query_request.offset, length, 0, 0);
              }),
              1);
  EXPECT_EQ(test::fault_of([&] {
              write_password_request(m, kSource, cap, 2, kApplication.query_request.offset, 1'024,
                                     kApplication.query_request.offset, 1'001);
            }),
            1);
  for (uint64_t i = 0; i < kServiceCalls.crypto_reply.size; ++i) ASSERT_EQ(m.load_u8(kReply + i), 0xAB) << i;
}

}  // namespace
}  // namespace vh
