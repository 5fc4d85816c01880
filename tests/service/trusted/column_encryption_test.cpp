// Sealing and opening one column value, with OpenSSL's AES-256-GCM as the
// reference in both directions.
#include <gtest/gtest.h>

#include <string>

#include "host/api/memory_map.hpp"
#include "service/crypto_oracle.hpp"
#include "service/layout.hpp"
#include "service/trusted/column_crypto_hooks.hpp"
#include "support/test_memory.hpp"
#include "web/layout.hpp"

namespace vh {
namespace {

using web_layout::kApplication;

using namespace service_layout;
constexpr const service_layout::CryptoWindow& cw = service_layout::kWindow;

constexpr uint64_t kArea = kRegions.service_area.offset;
constexpr uint64_t kSource = kApplication.query_request.offset;
constexpr uint64_t kAccountNumber = 0, kRoutingNumber = 1, kPassword = 3;

class ColumnEncryption : public ::testing::Test {
 protected:
  test::TestMemory t{kGuestMemorySize, test::crypto_calls()};
  const Memory& m = t.mem();
  std::string key = std::string(32, '\0');

  void SetUp() override {
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i * 37 + 11);
    test::crypto_host() = {test::hex_text(key)};
    init_column_crypto_map(m);
  }
  std::string seal(const std::string& plain, uint64_t column, int64_t* result = nullptr) {
    m.copy_in(kSource, plain.data(), plain.size());
    int64_t n = encrypt_param(m, kArea, kSource, plain.size(), column);
    if (result) *result = n;
    std::string text = n > 0 ? window_text(cw.output.offset, static_cast<uint64_t>(n)) : "";
    m.fill(kTrustedArea.crypto_window.offset + cw.output.offset, cw.output.size, 0);  // as the bridge does
    return text;
  }
  int64_t open(const std::string& text, uint64_t column, std::string* plain = nullptr) {
    m.copy_in(kSource, text.data(), text.size());
    int64_t n = decrypt_cell(m, kArea, kSource, text.size(), column);
    if (plain && n >= 0) *plain = window_text(cw.output.offset, static_cast<uint64_t>(n));
    m.fill(kTrustedArea.crypto_window.offset + cw.column_input.offset, cw.kInputWipeBytes, 0);
    m.fill(kTrustedArea.crypto_window.offset + cw.output.offset, cw.output.size, 0);
    return n;
  }
  std::string window_text(uint64_t at, uint64_t n) const {
    return std::string(reinterpret_cast<const char*>(t.raw(kTrustedArea.crypto_window.offset + at)), n);
  }
  // No key, key text, plaintext or name is left in the window.
  void expect_no_secret_left() const {
    for (const Region& r : {cw.key, cw.key_text, cw.column_input, cw.table_name, cw.column_name,
                                cw.worker_scratch, cw.output})
      for (uint64_t i = 0; i < r.size; ++i) ASSERT_EQ(*t.raw(kTrustedArea.crypto_window.offset + r.offset + i), 0) << r.offset;
  }
  std::string openssl_seal(const std::string& plain, const std::string& table, const std::string& column,
                           const std::string& under) {
    const std::string nonce = "nonce-12byte";
    std::string tag;
    std::string cipher = test::gcm_seal(under, nonce, test::column_aad(table, column), plain, &tag);
    return "v1:" + test::b64_encode(nonce + tag + cipher);
  }
};

TEST_F(ColumnEncryption, ASealedValueOpensWithOpenSsl) {
  for (const std::string& plain : {std::string(""), std::string("4111 1111 1111 1111"), std::string("Zoë €")}) {
    std::string text = seal(plain, kAccountNumber);
    ASSERT_EQ(text.size(), 3 + 4 * ((28 + plain.size() + 2) / 3)) << plain;
    ASSERT_EQ(text.substr(0, 3), "v1:");
    const std::string block = test::b64_decode(text.substr(3));
    ASSERT_EQ(block.size(), 28 + plain.size());
    std::string opened;
    ASSERT_TRUE(test::gcm_open(key, block.substr(0, 12), test::column_aad("accounts", "account_number"),
                               block.substr(28), block.substr(12, 16), &opened));
    EXPECT_EQ(opened, plain);
    expect_no_secret_left();
    // A fresh nonce every time: the same value never seals to the same text.
    EXPECT_NE(seal(plain, kAccountNumber), text);
  }
  int64_t n = 0;
  EXPECT_EQ(seal(std::string(4'096, 'x'), kPassword, &n).size(), 5'503u);
  EXPECT_EQ(n, 5'503);
  seal(std::string(4'097, 'x'), kPassword, &n);
  EXPECT_EQ(n, -1);
}

TEST_F(ColumnEncryption, AValueSealedByOpenSslOpens) {
  std::string plain;
  for (const std::string& value : {std::string(""), std::string("hunter2"), std::string(4'096, 'p')}) {
    EXPECT_EQ(open(openssl_seal(value, "credentials", "password", key), kPassword, &plain),
              static_cast<int64_t>(value.size()));
    EXPECT_EQ(plain, value);
    expect_no_secret_left();
  }
}

TEST_F(ColumnEncryption, StoredValuesThatDoNotOpen) {
  const std::string good = openssl_seal("021000021", "accounts", "routing_number", key);
  // Built by substr and "+" rather than insert: g++ 12 at -O3 reports a false
  // -Wrestrict overlap inside std::string::insert.
  const std::string with_line_feed = good.substr(0, 20) + "\n" + good.substr(20);
  const std::string with_space = good + " ";
  struct Case {
    const char* what;
    std::string text;
    uint64_t column;
    int64_t result;
  } cases[] = {
      {"as it was sealed", good, kRoutingNumber, 9},
      {"moved to another column", good, kAccountNumber, -6},
      {"sealed under another key", openssl_seal("021000021", "accounts", "routing_number", std::string(32, 'k')),
       kRoutingNumber, -6},
      {"a line feed inside", with_line_feed, kRoutingNumber, -2},
      {"a trailing space", with_space, kRoutingNumber, -2},
      {"another prefix", "v2:" + good.substr(3), kRoutingNumber, -1},
      {"42 characters", good.substr(0, 42), kRoutingNumber, -1},
      {"not UTF-8", openssl_seal("\xC3\x28", "accounts", "routing_number", key), kRoutingNumber, -7},
      {"5,601 characters", "v1:" + std::string(5'598, 'A'), kRoutingNumber, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(open(c.text, c.column), c.result) << c.what;
  test::crypto_host().key_set = false;
  EXPECT_EQ(open(good, kRoutingNumber), -4);
  int64_t n = 0;
  seal("x", kRoutingNumber, &n);
  EXPECT_EQ(n, -3);
}

TEST_F(ColumnEncryption, AFaultWhileSealingLeavesNoSecretInTheWindow) {
  test::crypto_host().random_fails = true;
  const std::string plain = "4111 1111 1111 1111";
  m.copy_in(kSource, plain.data(), plain.size());
  EXPECT_EQ(test::fault_of([&] { encrypt_param(m, kArea, kSource, plain.size(), kAccountNumber); }), 3);
  expect_no_secret_left();
}

}  // namespace
}  // namespace vh
