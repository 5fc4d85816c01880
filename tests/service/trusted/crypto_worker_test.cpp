// The crypto worker in its window: password hash texts against OpenSSL's
// PBKDF2, the check's accepted forms and rehash marks, and the dispatcher.
#include "service/trusted/crypto_worker.hpp"

#include <gtest/gtest.h>

#include <string>

#include "host/api/memory_map.hpp"
#include "service/crypto_oracle.hpp"
#include "service/layout.hpp"
#include "service/trusted/column_encryption.hpp"
#include "service/trusted/crypto_window.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using namespace service_layout;

constexpr const service_layout::CryptoWindow& cw = service_layout::kWindow;

class CryptoWorker : public ::testing::Test {
 protected:
  test::TestMemory t{kGuestMemorySize, test::crypto_calls()};
  const Memory w = crypto_window(t.mem(), kRegions.service_area.offset);

  void SetUp() override { test::crypto_host() = {}; }
  void set_password(const std::string& p) {
    w.store_u64(cw.password_length, p.size());
    w.copy_in(cw.password.offset, p.data(), p.size());
  }
  // Runs a check of the password against the stored text; the result, and
  // match and needs-rehash as "m r".
  int64_t check(const std::string& password, const std::string& stored, std::string* flags = nullptr) {
    init_crypto_texts(w);
    w.store_u64(cw.operation, kWorkerVerifyPassword);
    set_password(password);
    w.store_u64(cw.stored_hash_length, stored.size());
    w.copy_in(cw.stored_hash.offset, stored.data(), std::min<size_t>(stored.size(), cw.stored_hash.size));
    w.store_u64(cw.match, 7);
    w.store_u64(cw.needs_rehash, 7);
    int64_t r = crypto_worker_dispatch(w, kChannelRandomBytes, kChannelDatabaseKey);
    if (flags) *flags = std::to_string(w.load_u64(cw.match)) + " " + std::to_string(w.load_u64(cw.needs_rehash));
    return r;
  }
  std::string output(int64_t n) const {
    return std::string(reinterpret_cast<const char*>(w.bytes(cw.output.offset, static_cast<uint64_t>(n))),
                       static_cast<size_t>(n));
  }
};

TEST_F(CryptoWorker, AHashItWritesVerifiesWithOpenSslAndChecksItself) {
  init_crypto_texts(w);
  w.store_u64(cw.operation, kWorkerHashPassword);
  w.store_u64(cw.iterations, kPasswordHashIterations);
  set_password("correct horse battery staple");
  int64_t n = crypto_worker_dispatch(w, kChannelRandomBytes, kChannelDatabaseKey);
  ASSERT_EQ(n, 91);
  const std::string text = output(n);
  ASSERT_EQ(text.substr(0, 22), "$pbkdf2-sha256$600000$");
  ASSERT_EQ(text[46], '$');
  const std::string salt = test::b64_decode(text.substr(22, 24));
  ASSERT_EQ(salt.size(), 16u);
  EXPECT_EQ(test::b64_decode(text.substr(47)), test::pbkdf2("correct horse battery staple", salt, 600'000, 32));
  // The derived hash is not left behind.
  for (uint64_t i = 0; i < 64; ++i) ASSERT_EQ(w.load_u8(cw.hash.offset + i), 0);
  std::string flags;
  EXPECT_EQ(check("correct horse battery staple", text, &flags), 0);
  EXPECT_EQ(flags, "1 0");
}

TEST_F(CryptoWorker, TextsWrittenByOpenSslAreCheckedWithTheirRehashMark) {
  const std::string salt16 = "0123456789abcdef", salt20 = "0123456789abcdefghij";
  struct Case {
    const char* what;
    std::string stored, password, flags;
  } cases[] = {
      {"canonical sizes, few iterations", test::openssl_hash_text("pw", salt16, 1'000, 32), "pw", "1 1"},
      {"a wrong password never asks for a rehash", test::openssl_hash_text("pw", salt16, 1'000, 32), "pW", "0 0"},
      {"599,999 iterations", test::openssl_hash_text("pw", salt16, 599'999, 32), "pw", "1 1"},
      {"a 20-byte salt", test::openssl_hash_text("pw", salt20, 2, 32), "pw", "1 1"},
      {"a 16-byte hash", test::openssl_hash_text("pw", salt16, 2, 16), "pw", "1 1"},
      {"a 64-byte hash", test::openssl_hash_text("", salt16, 2, 64), "", "1 1"},
      {"a 1,024-byte password", test::openssl_hash_text(std::string(1'024, 'p'), salt16, 2, 32),
       std::string(1'024, 'p'), "1 1"},
  };
  for (const Case& c : cases) {
    std::string flags;
    EXPECT_EQ(check(c.password, c.stored, &flags), 0) << c.what;
    EXPECT_EQ(flags, c.flags) << c.what;
    // The hash recomputed from the password is not left behind, right or wrong.
    for (uint64_t i = 0; i < cw.recomputed_hash.size; ++i)
      ASSERT_EQ(w.load_u8(cw.recomputed_hash.offset + i), 0) << c.what << ", byte " << i;
  }
}

TEST_F(CryptoWorker, StoredTextsOutsideTheCanonicalFormAreRefused) {
  const std::string salt = test::b64_encode("0123456789abcdef");  // ends in "=="
  const std::string hash = test::b64_encode(std::string(32, '\xFB'));  // has "+" and "/"
  auto text = [&](const std::string& iterations, const std::string& s, const std::string& h) {
    return "$pbkdf2-sha256$" + iterations + "$" + s + "$" + h;
  };
  // One character changed in place (std::string::replace draws a false
  // -Wrestrict from g++ 12 at -O3).
  auto with = [](std::string s, size_t at, char c) {
    s[at] = c;
    return s;
  };
  std::string url_hash = hash;
  for (char& c : url_hash) c = c == '+' ? '-' : c == '/' ? '_' : c;
  std::string stray = salt;
  stray[21] = 'h';  // "...Zg==" to "...Zh==": a bit below the last byte
  struct Case {
    const char* what;
    std::string stored;
    int64_t result;
  } cases[] = {
      {"257 characters", text("1", salt, hash) + std::string(257 - text("1", salt, hash).size(), 'A'), -1},
      {"a space inside", with(text("1", salt, hash), 30, ' '), -2},
      {"shorter than 16", "$pbkdf2-sha256$", -3},
      {"another prefix", with(text("1", salt, hash), 1, 'P'), -3},
      {"leading zero", text("01", salt, hash), -4},
      {"a lone zero", text("0", salt, hash), -4},
      {"an empty count", text("", salt, hash), -4},
      {"ten digits", text("1000000000", salt, hash), -4},
      {"a letter in the count", text("1x", salt, hash), -4},
      {"no $ after the count", "$pbkdf2-sha256$12345678", -4},
      {"2,000,001 iterations", text("2000001", salt, hash), -5},
      {"no $ after the salt", "$pbkdf2-sha256$1$" + salt, -6},
      {"salt without padding", text("1", salt.substr(0, 22), hash), -6},
      {"salt with stray bits", text("1", stray, hash), -6},
      {"salt of 7 bytes", text("1", test::b64_encode("1234567"), hash), -6},
      {"salt of 65 bytes", text("1", test::b64_encode(std::string(65, 's')), hash), -6},
      {"URL-safe hash", text("1", salt, url_hash), -7},
      {"a $ inside the hash", text("1", salt, hash) + "$", -7},
      {"hash of 15 bytes", text("1", salt, test::b64_encode(std::string(15, 'h'))), -7},
  };
  for (const Case& c : cases) {
    std::string flags;
    EXPECT_EQ(check("pw", c.stored, &flags), c.result) << c.what;
    EXPECT_EQ(flags, "7 7") << c.what << ": a refusal writes neither result";
  }
  EXPECT_EQ(check(std::string(1'025, 'p'), text("1", salt, hash)), -1);
}

TEST_F(CryptoWorker, HashRefusalsAndAFailingRandomSource) {
  init_crypto_texts(w);
  w.store_u64(cw.operation, kWorkerHashPassword);
  set_password("pw");
  for (uint64_t iterations : {uint64_t{0}, kMaxHashIterations + 1}) {
    w.store_u64(cw.iterations, iterations);
    EXPECT_EQ(crypto_worker_dispatch(w, kChannelRandomBytes, kChannelDatabaseKey), -2);
  }
  w.store_u64(cw.iterations, 1);
  test::crypto_host().random_short = 15;
  EXPECT_EQ(crypto_worker_dispatch(w, kChannelRandomBytes, kChannelDatabaseKey), -3);
  test::crypto_host().random_fails = true;
  EXPECT_EQ(test::fault_of([&] { crypto_worker_dispatch(w, kChannelRandomBytes, kChannelDatabaseKey); }), 3);
  w.store_u64(cw.password_length, kMaxPasswordLength + 1);
  EXPECT_EQ(crypto_worker_dispatch(w, kChannelRandomBytes, kChannelDatabaseKey), -1);
}

TEST_F(CryptoWorker, AnUnknownOperationChangesNothing) {
  for (uint64_t op : {uint64_t{0}, uint64_t{5}}) {
    w.fill(0, service_layout::kCryptoWindowSize, 0x5A);
    w.store_u64(cw.operation, op);
    EXPECT_EQ(crypto_worker_dispatch(w, kChannelRandomBytes, kChannelDatabaseKey), kWorkerUnknownOperation);
    for (uint64_t i = 8; i < service_layout::kCryptoWindowSize; ++i) ASSERT_EQ(w.load_u8(i), 0x5A) << i;
  }
}

TEST_F(CryptoWorker, TheWindowIsAMemoryOfItsOwn) {
  EXPECT_EQ(w.size(), kTrustedArea.crypto_window.size);
  EXPECT_EQ(w.base(), t.raw(kTrustedArea.crypto_window.offset));
  EXPECT_EQ(test::fault_of([&] { w.load_u8(kTrustedArea.crypto_window.size); }), 1);
}

}  // namespace
}  // namespace vh
