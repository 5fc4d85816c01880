// The service calls the application uses: the database calls over the real
// database channels and a database file in a temporary folder; the uploads
// calls through a scripted channel.
#include "service/contract/service_calls.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/api/memory_map.hpp"
#include "host/host.hpp"
#include "host/stores.hpp"
#include "service/contract/places.hpp"
#include "service/database_fixture.hpp"
#include "service/layout.hpp"
#include "service/loop/main_loop.hpp"
#include "service/loop/manifest.hpp"
#include "service/scripted_host.hpp"
#include "support/query_records.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using contract::kServiceCalls;

using namespace service_layout;
using test::Request;
using test::Result;

class DatabaseCalls : public test::DatabaseFixture {
 protected:
  uint64_t put(const Request& r) {
    std::vector<uint8_t> bytes = r.build();
    m.copy_in(kRequestAt, bytes.data(), bytes.size());
    return bytes.size();
  }
  std::string result(int64_t n) {
    return Result::parse(t.raw(kResultAt), static_cast<uint64_t>(n)).summary();
  }
};

Request with_parameters(int64_t index, int n) {
  Request r(index);
  for (int i = 0; i < n; ++i) r.integer(i);
  return r;
}

TEST_F(DatabaseCalls, AWriteThenAReadOnTheirOwnCatalogs) {
  uint64_t n = put(Request(kInsertEntity).text("Ada").text("person").text("").integer(0));
  EXPECT_EQ(db_write_send(m, kRequestAt, n), static_cast<int64_t>(n));
  EXPECT_EQ(result(db_write_receive(m, kResultAt, kResultCapacity)), "0 1x2|1|1");

  n = put(Request(kOneEntity).integer(1));
  EXPECT_EQ(db_read_send(m, kRequestAt, n), static_cast<int64_t>(n));
  EXPECT_EQ(result(db_read_receive(m, kResultAt, kResultCapacity)), "0 1x5|1|Ada|person||0");
}

TEST_F(DatabaseCalls, ARefusedRequestAnswersZeroAndTheFailureResult) {
  uint64_t n = put(with_parameters(kInsertEntity, 65));
  EXPECT_EQ(db_write_send(m, kRequestAt, n), 0);
  int64_t got = db_write_receive(m, kResultAt, kResultCapacity);
  EXPECT_EQ(got, 24);
  EXPECT_EQ(result(got), "3 0x0");
}

TEST_F(DatabaseCalls, AResultLargerThanTheBufferIsFaultOne) {
  uint64_t n = put(Request(kInsertEntity).text(std::string(4'000, 'a')).text("person").text("").integer(0));
  db_write_send(m, kRequestAt, n);
  db_write_receive(m, kResultAt, kResultCapacity);
  n = put(Request(kOneEntity).integer(1));
  db_read_send(m, kRequestAt, n);
  EXPECT_EQ(test::fault_of([&] { db_read_receive(m, kResultAt, 1'000); }),
            static_cast<int>(FaultCode::kBounds));
}

// The uploads channel as a script: what was written, and what reads answer.
struct UploadsScript {
  std::string written;
  std::string reply;
  int64_t answer = 0;  // < 0: every call on the channel fails
};
UploadsScript g_uploads;

int64_t uploads_write_fn(uint64_t channel, const uint8_t* bytes, uint64_t length, uint64_t) {
  if (channel != kChannelUploads || g_uploads.answer < 0) return -1;
  g_uploads.written.assign(reinterpret_cast<const char*>(bytes), length);
  return static_cast<int64_t>(length);
}
int64_t uploads_read_fn(uint64_t channel, uint8_t* buffer, uint64_t capacity, uint64_t) {
  if (channel != kChannelUploads || g_uploads.answer < 0) return -1;
  uint64_t n = g_uploads.reply.size() < capacity ? g_uploads.reply.size() : capacity;
  std::memcpy(buffer, g_uploads.reply.data(), n);
  return static_cast<int64_t>(n);
}
constexpr HostCallTable kUploadsCalls{&uploads_write_fn, &uploads_read_fn};

TEST(UploadsCalls, PassTheChannelsCountAndItsRefusalUnchanged) {
  test::TestMemory t(1 << 20, &kUploadsCalls);
  const Memory& m = t.mem();
  g_uploads = {};
  g_uploads.reply = std::string("\0\0\0\0\0\0\0\0\3\0\0\0\0\0\0\0abc\0\0\0\0\0", 24);
  t.put(4096, "request!");
  EXPECT_EQ(uploads_write(m, 4096, 8), 8);
  EXPECT_EQ(g_uploads.written, "request!");
  EXPECT_EQ(uploads_read(m, 8192, 512), 24);
  EXPECT_EQ(std::memcmp(t.raw(8192 + 16), "abc", 3), 0);

  // The store's refusal is the pages' to tell, never a fault.
  g_uploads.answer = -1;
  EXPECT_EQ(uploads_write(m, 4096, 8), -1);
  EXPECT_EQ(uploads_read(m, 8192, 512), -1);
}

TEST(UploadsCalls, TheReplyOfAWriteTheStoreRefusedIsAnAnswerNotAFault) {
  test::TestMemory t(1 << 20, &kUploadsCalls);
  const Memory& m = t.mem();
  g_uploads = {};
  g_uploads.reply = std::string("\0\0\0\0\0\0\0\0\x10\0\0\0\0\0\0\0\3\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32);
  EXPECT_EQ(uploads_read(m, 8192, 512), 32);
  EXPECT_EQ(m.load_u64(8192 + 16), 3u);
  g_uploads.answer = -1;
  EXPECT_EQ(uploads_read(m, 8192, 512), -1);
}

// The log calls over a real logs folder in a fresh root, with the host's
// stores, clock and key channel.
class LogCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/varnholt-calls-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    setenv("VARNHOLT_LOG_KEY", "the household's log key, forty characters", 1);
    host::attach_memory(t.raw(), t.size());
    host::stores_setup(root.c_str());
  }
  void TearDown() override {
    host::attach_memory(nullptr, 0);
    host::stores_reset();
    std::filesystem::remove_all(root);
    unsetenv("VARNHOLT_LOG_KEY");
  }
  int64_t event(const std::string& text, int64_t number) {
    std::memcpy(t.raw(kTextAt), text.data(), text.size());
    return log_event(t.mem(), kTextAt, text.size(), number);
  }
  // The messages of app.log, without timestamp, source and tag.
  std::vector<std::string> messages() const {
    std::ifstream in(root / "logs" / "app.log", std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      size_t from = line.find(" | ");
      if (from == std::string::npos) continue;
      out.push_back(line.substr(from + 3, line.rfind(' ') - from - 3));
    }
    return out;
  }
  std::string scratch(uint64_t n) const {
    return std::string(reinterpret_cast<const char*>(t.raw(kServiceCalls.scratch_area.offset)), n);
  }

  static constexpr uint64_t kTextAt = kRegions.large_request_buffer.offset;
  test::TestMemory t{kGuestMemorySize, host::call_table()};
  std::filesystem::path root;
};

TEST_F(LogCalls, AnEventIsTheTextAndTheNumberWithNoSeparator) {
  EXPECT_EQ(event("entities added, id ", 42), 21);
  EXPECT_EQ(event("signed in", -1), 9);
  EXPECT_EQ(event("reminders queued: ", 0), 19);
  EXPECT_EQ(messages(),
            (std::vector<std::string>{"entities added, id 42", "signed in", "reminders queued: 0"}));
}

TEST_F(LogCalls, ARefusalOfTheLogServiceIsDroppedButTheMessageLengthAnswered) {
  const std::string long_text(250, 'x');  // the log service takes at most 200 bytes
  std::memcpy(t.raw(kTextAt), long_text.data(), long_text.size());
  EXPECT_EQ(log_service_write(t.mem(), kTextAt, long_text.size()), -1);
  EXPECT_EQ(event(long_text, 7), 251);
  EXPECT_EQ(scratch(251), long_text + "7");
  // Past the 400-byte scratch buffer the number is left out whole.
  EXPECT_EQ(event(std::string(397, 'y'), 1234), 397);
  // A text that does not fit is left out whole, and the buffer was cleared.
  EXPECT_EQ(event(std::string(401, 'z'), 5), 1);
  EXPECT_EQ(scratch(2), std::string("5\0", 2));
  EXPECT_EQ(messages(), std::vector<std::string>{"5"});
}

TEST_F(LogCalls, WithoutALogKeyTheLogServicesFaultPassesThrough) {
  unsetenv("VARNHOLT_LOG_KEY");
  EXPECT_EQ(test::fault_of([&] { event("entities added, id ", 1); }),
            static_cast<int>(FaultCode::kChannelFailed));
}

// The crypto calls with the host's own random bytes.
class CryptoCalls : public ::testing::Test {
 protected:
  void SetUp() override { host::attach_memory(t.raw(), t.size()); }
  void TearDown() override { host::attach_memory(nullptr, 0); }
  std::string text(uint64_t at, uint64_t n) const {
    return std::string(reinterpret_cast<const char*>(t.raw(at)), n);
  }
  int64_t verify(const std::string& password, const std::string& stored) {
    t.mem().copy_in(kPasswordAt, password.data(), password.size());
    t.mem().copy_in(kStoredAt, stored.data(), stored.size());
    return verify_password(t.mem(), kPasswordAt, password.size(), kStoredAt, stored.size());
  }

  static constexpr uint64_t kPasswordAt = kRegions.large_request_buffer.offset;
  static constexpr uint64_t kStoredAt = kPasswordAt + 4'096;
  static constexpr uint64_t kOutAt = kStoredAt + 4'096;
  test::TestMemory t{kGuestMemorySize, host::call_table()};
};

std::string base64(const std::vector<uint8_t>& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// A PasswordHashText made independently, with few iterations to keep it quick.
std::string oracle_hash(const std::string& password, int iterations) {
  std::vector<uint8_t> salt(16, 0x5A), hash(32);
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                    static_cast<int>(salt.size()), iterations, EVP_sha256(),
                    static_cast<int>(hash.size()), hash.data());
  return "$pbkdf2-sha256$" + std::to_string(iterations) + "$" + base64(salt) + "$" + base64(hash);
}

TEST_F(CryptoCalls, EveryRandomTokenIsNew64LowerCaseHexCharacters) {
  std::string seen;
  for (int i = 0; i < 3; ++i) {
    t.mem().fill(kOutAt, 80, '#');
    EXPECT_EQ(new_random_token(t.mem(), kOutAt), 64);
    std::string token = text(kOutAt, 64);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_EQ(t.mem().load_u8(kOutAt + 64), '#');
    EXPECT_NE(token, seen);
    seen = token;
  }
}

TEST_F(CryptoCalls, ANewHashChecksAgainstItsPasswordOnly) {
  const std::string password = "correct horse battery staple";
  t.mem().copy_in(kPasswordAt, password.data(), password.size());
  ASSERT_EQ(hash_password(t.mem(), kPasswordAt, password.size(), kOutAt), 91);
  const std::string stored = text(kOutAt, 91);
  EXPECT_EQ(stored.rfind("$pbkdf2-sha256$600000$", 0), 0u) << stored;
  EXPECT_EQ(verify("correct horse battery staple", stored), 1);
}

TEST_F(CryptoCalls, ACheckAgainstAnIndependentlyMadeHash) {
  const std::string stored = oracle_hash("hunter2", 1'000);
  EXPECT_EQ(verify("hunter2", stored), 1);
  EXPECT_EQ(verify("hunter3", stored), 0);
  EXPECT_EQ(verify("", stored), 0);
}

TEST_F(CryptoCalls, AStoredTextThatIsNoHashIsFaultOne) {
  EXPECT_EQ(test::fault_of([&] { verify("hunter2", "plain text"); }),
            static_cast<int>(FaultCode::kBounds));
}

TEST_F(CryptoCalls, NoPasswordStaysInTheRequestArea) {
  auto request_area_clear = [&] {
    const uint8_t* p = t.raw(kServiceCalls.crypto_request.offset);
    return std::all_of(p, p + kServiceCalls.crypto_request.size, [](uint8_t b) { return b == 0; });
  };
  const std::string password = "hunter2";
  t.mem().copy_in(kPasswordAt, password.data(), password.size());
  ASSERT_EQ(hash_password(t.mem(), kPasswordAt, password.size(), kOutAt), 91);
  EXPECT_TRUE(request_area_clear());
  EXPECT_EQ(verify(password, text(kOutAt, 91)), 1);
  EXPECT_TRUE(request_area_clear());
  // A refused check is a fault; the password goes all the same.
  EXPECT_EQ(test::fault_of([&] { verify(password, "plain text"); }),
            static_cast<int>(FaultCode::kBounds));
  EXPECT_TRUE(request_area_clear());
}

TEST_F(CryptoCalls, TheExchangeCallsRules) {
  const Memory& m = t.mem();
  constexpr int kFaultOne = static_cast<int>(FaultCode::kBounds);
  // Nothing pending.
  EXPECT_EQ(test::fault_of([&] { crypto_receive(m, kOutAt, 512); }), kFaultOne);
  // A request in two sends, then one receive; a second receive answers 0.
  m.store_u64(kPasswordAt, 0);
  m.store_u64(kPasswordAt + 8, 8);
  EXPECT_EQ(crypto_send(m, kPasswordAt, 8), 8);
  EXPECT_EQ(crypto_send(m, kPasswordAt + 8, 8), 8);
  EXPECT_EQ(crypto_receive(m, kOutAt, 512), 24);
  EXPECT_EQ(m.load_u64(kOutAt + 8), 8u);
  EXPECT_EQ(crypto_receive(m, kOutAt, 512), 0);
  // A reply larger than the buffer.
  crypto_send(m, kPasswordAt, 16);
  EXPECT_EQ(test::fault_of([&] { crypto_receive(m, kOutAt, 23); }), kFaultOne);
  // A negative count, and more than 4,096 bytes pending.
  EXPECT_EQ(test::fault_of([&] { crypto_send(m, kPasswordAt, -1); }), kFaultOne);
  EXPECT_EQ(crypto_send(m, kPasswordAt, 4'096), 4'096);
  EXPECT_EQ(test::fault_of([&] { crypto_send(m, kPasswordAt, 1); }), kFaultOne);
}

TEST(ServiceCallsInARequest, ACallsFaultEndsTheRequestWithTheRefusalAndTheLoopGoesOn) {
  test::ScriptedMemory sm;
  sm.set_manifest(kManifestMaxConnections, 2);
  sm.connect({"POST /login HTTP/1.1\r\n\r\n"});
  sm.connect({"GET / HTTP/1.1\r\n\r\n"});
  auto entry = [](const Memory& m) -> int64_t {
    constexpr uint64_t kAt = kServiceCalls.crypto_request.offset - 4'096;
    if (m.load_u8(kLowArea.request_bytes.offset) == 'P') {
      m.copy_in(kAt, "hunter2not a hash", 17);
      verify_password(m, kAt, 7, kAt + 7, 10);
    }
    return 0;
  };
  EXPECT_EQ(run_service_host(sm.mem(), entry, kChannelConsoleOut, kChannelNetwork, kChannelClock),
            2);
  ASSERT_EQ(sm.host().done.size(), 2u);
  test::Response refused = test::parse_response(sm.host().done[0].written);
  EXPECT_EQ(refused.status_line, "HTTP/1.1 500 Internal Server Error");
  EXPECT_NE(refused.header("X-Host-Refusal"), "(none)");
  EXPECT_EQ(refused.body, "");
  EXPECT_EQ(test::parse_response(sm.host().done[1].written).status_line, "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace vh
