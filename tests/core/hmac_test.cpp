/*
 * Tests HMAC-SHA256 over simulated memory against the RFC 4231 vectors on every SHA-256 engine,
 * and against OpenSSL's HMAC. The Hmac helper places key and message, fills the scratch area
 * beyond its size with kDirty, runs hmac_sha256, and can check that the scratch was zeroed.
 * Further tests cover output written over the message, scratch cleared when a fault unwinds, the
 * K0 block built by hmac_prepare_key, and constant_time_equal.
 */
#include "core/hmac.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_memory.hpp"
#include "vector_files.hpp"

namespace vh {
namespace {

using test::from_hex;
using test::TestMemory;
using test::to_hex;

// The key and message each get up to 1024 bytes, the 32-byte output sits at 2048, and scratch
// starts at 4096 in a 16384-byte memory.
constexpr uint64_t kKey = 0;
constexpr uint64_t kMsg = 1024;
constexpr uint64_t kOut = 2048;
constexpr uint64_t kScratch = 4096;
constexpr uint8_t kDirty = 0xAA;

struct Hmac {
  TestMemory t{16384};
  const Memory& m = t.mem();
  std::string run(const std::vector<uint8_t>& key, const std::vector<uint8_t>& msg) {
    if (!key.empty()) std::memcpy(t.raw(kKey), key.data(), key.size());
    if (!msg.empty()) std::memcpy(t.raw(kMsg), msg.data(), msg.size());
    // Fills 16 bytes past the scratch size, so a test can see both that the scratch was cleared
    // and that nothing past it was.
    std::memset(t.raw(kScratch), kDirty, hmac_scratch_size(msg.size()) + 16);
    EXPECT_EQ(hmac_sha256(m, kKey, key.size(), kMsg, msg.size(), kOut, kScratch), 32u);
    return to_hex(t.raw(kOut), 32);
  }
  bool scratch_zero(uint64_t n) const {
    return std::all_of(t.raw(kScratch), t.raw(kScratch + n), [](uint8_t b) { return b == 0; });
  }
};

// Declared here so the engine test above its definition can call it.
void rfc4231_cases();

std::string openssl_hmac(const std::vector<uint8_t>& key, const std::vector<uint8_t>& msg) {
  uint8_t md[32];
  unsigned len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), md, &len);
  return to_hex(md, len);
}

TEST(HmacSha256, Rfc4231TestCasesOnEveryEngine) {
  for (Sha256Engine engine : test::sha256_engines()) {
    SCOPED_TRACE(test::engine_name(engine));
    test::UseSha256Engine use(engine);
    rfc4231_cases();
  }
}

void rfc4231_cases() {
  uint64_t checked = 0;
  for (const auto& r : test::read_vector_file("rfc-4231-sha256.txt")) {
    Hmac h;
    std::vector<uint8_t> key = from_hex(r.at("Key")), msg = from_hex(r.at("Msg"));
    EXPECT_EQ(h.run(key, msg), r.at("MD")) << "key of " << key.size() << " bytes";
    // Exactly its own scratch is cleared, nothing behind it.
    EXPECT_TRUE(h.scratch_zero(hmac_scratch_size(msg.size())));
    EXPECT_EQ(h.t.raw(kScratch + hmac_scratch_size(msg.size()))[0], kDirty);
    ++checked;
  }
  EXPECT_EQ(checked, 6u);  // cases 1-4, 6 and 7; the two last have 131-byte keys
}

TEST(HmacSha256, KeyLengthsAroundTheBlockSizeAgreeWithOpenSsl) {
  std::vector<uint8_t> msg = {'m', 's', 'g'};
  // Keys up to 64 bytes fill the block directly, and longer ones are hashed first. The lengths sit
  // around both sides of 64.
  for (size_t len : {0, 1, 32, 63, 64, 65, 131}) {
    std::vector<uint8_t> key(len);
    for (size_t i = 0; i < len; ++i) key[i] = static_cast<uint8_t>(i + 1);
    Hmac h;
    EXPECT_EQ(h.run(key, msg), openssl_hmac(key, msg)) << "key length " << len;
  }
  Hmac empty;
  // OpenSSL refuses an absent key, so the well-known value stands here.
  EXPECT_EQ(empty.run({}, {}), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
  EXPECT_TRUE(empty.scratch_zero(hmac_scratch_size(0)));
}

TEST(HmacSha256, OutputMayBeTheMessage) {
  Hmac h;
  std::vector<uint8_t> key(20, 0x0b), msg(40, 0x33);
  std::memcpy(h.t.raw(kKey), key.data(), key.size());
  std::memcpy(h.t.raw(kMsg), msg.data(), msg.size());
  // The output offset is the message's own, so the digest overwrites its input.
  hmac_sha256(h.m, kKey, key.size(), kMsg, msg.size(), kMsg, kScratch);
  EXPECT_EQ(to_hex(h.t.raw(kMsg), 32), openssl_hmac(key, msg));
}

TEST(HmacSha256, ScratchIsClearedWhenAFaultUnwinds) {
  Hmac h;
  std::memset(h.t.raw(kScratch), kDirty, hmac_scratch_size(10));
  // The output lies outside the memory: the fault comes after the scratch is guarded.
  EXPECT_EQ(test::fault_of([&] { hmac_sha256(h.m, kKey, 5, kMsg, 10, 16380, kScratch); }), 1);
  EXPECT_TRUE(h.scratch_zero(hmac_scratch_size(10)));
}

TEST(HmacSha256, PrepareKeyFillsK0) {
  Hmac h;
  std::vector<uint8_t> key(65, 0x61);
  std::memcpy(h.t.raw(kKey), key.data(), key.size());
  std::memset(h.t.raw(kScratch), kDirty, 448);
  // K0 lives 320 bytes into the scratch, and a 64-byte key is copied there unchanged.
  EXPECT_EQ(hmac_prepare_key(h.m, kKey, 64, kScratch), kScratch + 320);
  EXPECT_EQ(to_hex(h.t.raw(kScratch + 320), 64), to_hex(key.data(), 64));
  // A 65-byte key is hashed, giving 32 digest bytes followed by 32 zero bytes.
  hmac_prepare_key(h.m, kKey, 65, kScratch);
  uint8_t digest[32];
  EVP_Digest(key.data(), 65, digest, nullptr, EVP_sha256(), nullptr);
  EXPECT_EQ(to_hex(h.t.raw(kScratch + 320), 32), to_hex(digest, 32));
  EXPECT_EQ(to_hex(h.t.raw(kScratch + 352), 32), std::string(64, '0'));
  // An empty key leaves all 64 bytes of K0 zero.
  hmac_prepare_key(h.m, kKey, 0, kScratch);
  EXPECT_EQ(to_hex(h.t.raw(kScratch + 320), 64), std::string(128, '0'));
}

TEST(ConstantTimeEqual, ComparesEveryByte) {
  TestMemory t(4096);
  const Memory& m = t.mem();
  t.put(0, "abcdefgh");
  t.put(64, "abcdefgh");
  EXPECT_EQ(constant_time_equal(m, 0, 64, 8), 1);
  // A length of zero always compares equal.
  EXPECT_EQ(constant_time_equal(m, 0, 64, 0), 1);
  for (uint64_t i = 0; i < 8; ++i) {
    // Each byte is changed by its low bit, its high bit and all bits, and restored each time.
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      t.raw(64 + i)[0] ^= flip;
      EXPECT_EQ(constant_time_equal(m, 0, 64, 8), 0) << i;
      t.raw(64 + i)[0] ^= flip;
    }
  }
  // Eight bytes from 4090 run past the 4096-byte memory, and the test expects a fault.
  EXPECT_EQ(test::fault_of([&] { constant_time_equal(m, 0, 4090, 8); }), 1);
}

}  // namespace
}  // namespace vh
