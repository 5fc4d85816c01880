/*
 * Tests pbkdf2_hmac_sha256, which derives a key inside a Memory using a caller-given scratch area,
 * against the vector file and OpenSSL's PKCS5_PBKDF2_HMAC on each available SHA-256 engine. The
 * Pbkdf2 fixture places password, salt, output and scratch at fixed offsets in 16 KiB. Before each
 * run it fills the output with kUntouched and the scratch with kDirty. A test can then check the
 * key, the returned length, that nothing past dkLen was written and that the scratch ended zeroed.
 * Other tests cover refused parameters, an output overlapping the password, scratch clearing when
 * a fault unwinds, and the wipe and xor helpers.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/hmac.hpp"
#include "support/test_memory.hpp"
#include "vector_files.hpp"

namespace vh {
namespace {

using test::from_hex;
using test::TestMemory;
using test::to_hex;

// The password gets 1024 bytes, so the 1000-byte password case still ends below kSalt.
constexpr uint64_t kPassword = 0;
constexpr uint64_t kSalt = 1024;
constexpr uint64_t kOut = 2048;
constexpr uint64_t kScratch = 4096;
// kDirty marks scratch bytes that must end zeroed; kUntouched marks output bytes that must not be
// written.
constexpr uint8_t kDirty = 0xAA;
constexpr uint8_t kUntouched = 0xEE;

struct Derivation {
  std::vector<uint8_t> password, salt;
  uint64_t iterations;
  uint64_t length;
};

struct Pbkdf2 {
  TestMemory t{16384};
  const Memory& m = t.mem();
  uint64_t result = 0;
  std::string run(const Derivation& d) {
    if (!d.password.empty()) std::memcpy(t.raw(kPassword), d.password.data(), d.password.size());
    if (!d.salt.empty()) std::memcpy(t.raw(kSalt), d.salt.data(), d.salt.size());
    // Only 128 output bytes are primed, and the hex returned below is capped at the same 128.
    std::memset(t.raw(kOut), kUntouched, 128);
    // The scratch size depends on the salt length, so the fixture asks pbkdf2_scratch_size for
    // exactly the span to dirty and later check.
    std::memset(t.raw(kScratch), kDirty, pbkdf2_scratch_size(d.salt.size()));
    result = pbkdf2_hmac_sha256(m, kPassword, d.password.size(), kSalt, d.salt.size(),
                                d.iterations, kOut, d.length, kScratch);
    return to_hex(t.raw(kOut), std::min<uint64_t>(d.length, 128));
  }
  bool scratch_zero(uint64_t salt_length) const {
    return std::all_of(t.raw(kScratch), t.raw(kScratch + pbkdf2_scratch_size(salt_length)),
                       [](uint8_t b) { return b == 0; });
  }
};

std::string openssl_pbkdf2(const Derivation& d) {
  std::vector<uint8_t> out(d.length);
  // The casts to int fit every size used here, 600,000 iterations included.
  PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(d.password.data()),
                    static_cast<int>(d.password.size()), d.salt.data(),
                    static_cast<int>(d.salt.size()), static_cast<int>(d.iterations), EVP_sha256(),
                    static_cast<int>(d.length), out.data());
  return to_hex(out);
}

// RFC 7914 section 11 and the further cases of the vector file, on every
// SHA-256 engine. The case of 600,000 iterations (the system's own count)
// runs once, on the default engine, and is also checked against OpenSSL.
TEST(Pbkdf2HmacSha256, VectorFileOnEveryEngineAndOpenSslAtTheSystemsIterationCount) {
  const std::vector<Sha256Engine> engines = test::sha256_engines();
  for (Sha256Engine engine : engines) {
    test::UseSha256Engine use(engine);
    // sha256_engines lists the portable engine first and appends the hardware one when present, so
    // the last entry is hardware where available and portable otherwise.
    const bool default_engine = engine == engines.back();
    uint64_t checked = 0;
    for (const auto& r : test::read_vector_file("pbkdf2-hmac-sha256.txt")) {
      Derivation d{from_hex(r.at("P")), from_hex(r.at("S")), r.number("c"), r.number("dkLen")};
      // The 600,000-iteration case is slow, so it runs only on that last engine, which is why 4
      // records are counted there and 3 elsewhere.
      if (d.iterations == 600'000 && !default_engine) continue;
      Pbkdf2 p;
      EXPECT_EQ(p.run(d), r.at("DK")) << test::engine_name(engine) << " c = " << d.iterations;
      EXPECT_EQ(p.result, d.length);
      EXPECT_TRUE(p.scratch_zero(d.salt.size()));
      EXPECT_EQ(p.t.raw(kOut + d.length)[0], kUntouched);  // exactly dkLen bytes written
      if (d.iterations == 600'000) {
        EXPECT_EQ(r.at("DK"), openssl_pbkdf2(d));
      }
      ++checked;
    }
    EXPECT_EQ(checked, default_engine ? 4u : 3u);
  }
}

TEST(Pbkdf2HmacSha256, PasswordLengthsSaltsAndPartialBlocksAgreeWithOpenSsl) {
  // 64 bytes is one SHA-256 block, so the 64- and 65-byte passwords sit on either side of the
  // key-length limit; lengths 1, 33, 65 and 96 end in a partial 32-byte block, and empty salt and
  // empty password are edge cases.
  const Derivation cases[] = {
      {std::vector<uint8_t>(64, 'p'), {1, 2, 3, 4, 5, 6, 7, 8}, 3, 32},
      {std::vector<uint8_t>(65, 'p'), {1, 2, 3, 4, 5, 6, 7, 8}, 3, 32},  // hashed once first
      {std::vector<uint8_t>(1000, 'q'), std::vector<uint8_t>(64, 's'), 2, 33},
      {{'p', 'w'}, {}, 1, 1},
      {{}, {'s', 'a', 'l', 't'}, 5, 65},
      {{'p', 'w'}, std::vector<uint8_t>(60, 0), 4, 96},
  };
  for (Sha256Engine engine : test::sha256_engines()) {
    test::UseSha256Engine use(engine);
    for (const Derivation& d : cases) {
      Pbkdf2 p;
      EXPECT_EQ(p.run(d), openssl_pbkdf2(d))
          << test::engine_name(engine) << " password " << d.password.size() << " salt "
          << d.salt.size() << " length " << d.length;
      EXPECT_TRUE(p.scratch_zero(d.salt.size()));
    }
  }
}

TEST(Pbkdf2HmacSha256, RefusalsWriteNothingAndLeaveTheScratchZero) {
  // Zero iterations, zero length and one byte over kPbkdf2MaxDerivedLength must each return 0 and
  // leave the first output byte at kUntouched.
  const Derivation refused[] = {
      {{'p'}, {'s'}, 0, 32},
      {{'p'}, {'s'}, 1, 0},
      {{'p'}, {'s'}, 1, kPbkdf2MaxDerivedLength + 1},
  };
  for (const Derivation& d : refused) {
    Pbkdf2 p;
    p.run(d);
    EXPECT_EQ(p.result, 0u);
    EXPECT_EQ(p.t.raw(kOut)[0], kUntouched);
    // Salt length 1 matches every refused case, so the check covers exactly the span run()
    // dirtied.
    EXPECT_TRUE(p.scratch_zero(1));
  }
}

TEST(Pbkdf2HmacSha256, OutputOverlappingThePasswordStillGetsTheRightKey) {
  Derivation d{std::vector<uint8_t>(40, 'k'), {'s', 'a', 'l', 't'}, 2, 64};
  Pbkdf2 p;
  std::memcpy(p.t.raw(kOut), d.password.data(), d.password.size());
  // The password is read from kOut, where the key is also written, and the salt length is 0, so
  // the expected key is OpenSSL's with an empty salt; matching requires the password to be
  // consumed before the output is overwritten.
  pbkdf2_hmac_sha256(p.m, kOut, d.password.size(), kSalt, 0, d.iterations, kOut, d.length,
                     kScratch);
  Derivation no_salt = d;
  no_salt.salt.clear();
  EXPECT_EQ(to_hex(p.t.raw(kOut), 64), openssl_pbkdf2(no_salt));
}

TEST(Pbkdf2HmacSha256, ScratchIsClearedWhenAFaultUnwinds) {
  Pbkdf2 p;
  std::memset(p.t.raw(kScratch), kDirty, pbkdf2_scratch_size(16));
  EXPECT_EQ(test::fault_of([&] {
              // An output at 16380 with 32 bytes runs past the 16384-byte memory, so the call
              // faults with 1, yet the scratch dirtied beforehand must read zero afterwards.
              pbkdf2_hmac_sha256(p.m, kPassword, 8, kSalt, 16, 10, 16380, 32, kScratch);
            }),
            1);
  EXPECT_TRUE(p.scratch_zero(16));
}

TEST(Pbkdf2HmacSha256, WipeAndXorHelpers) {
  Pbkdf2 p;
  std::memset(p.t.raw(kScratch), kDirty, 700);
  // For a 16-byte salt the scratch is 596 bytes: the wipe returns that count and byte 596 keeps
  // kDirty, so nothing further is cleared.
  EXPECT_EQ(pbkdf2_wipe_scratch(p.m, kScratch, 16), 596u);
  EXPECT_TRUE(p.scratch_zero(16));
  EXPECT_EQ(p.t.raw(kScratch + 596)[0], kDirty);
  for (int i = 0; i < 32; ++i) {
    p.t.raw(kOut)[i] = static_cast<uint8_t>(i);
    p.t.raw(kSalt)[i] = 0xFF;
  }
  // pbkdf2_xor32 xors 32 bytes from the second address into the first and returns 32; with 0xFF as
  // the source, byte i becomes 0xFF ^ i.
  EXPECT_EQ(pbkdf2_xor32(p.m, kOut, kSalt), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(p.t.raw(kOut)[i], static_cast<uint8_t>(0xFF ^ i));
}

}  // namespace
}  // namespace vh
