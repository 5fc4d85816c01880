// HMAC-SHA256 (RFC 2104) and PBKDF2-HMAC-SHA256 (RFC 8018 section 5.2), each
// working only in a caller-supplied scratch area whose size follows from the
// message or salt length, and each zeroing that scratch before it returns or
// unwinds. Also the byte comparison without early exit.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/memory.hpp"
#include "core/sha256.hpp"

namespace vh {

// Byte offsets inside the HMAC scratch. The pad block and the message slot
// behind it are the input of each SHA-256 call as one contiguous range.
struct HmacScratch {
  static constexpr uint64_t kWork = 0;            // Sha256Work of every SHA-256 call
  static constexpr uint64_t kInnerDigest = 288;   // the inner digest
  static constexpr uint64_t kKeyBlock = 320;      // K0
  static constexpr uint64_t kPadBlock = 384;      // K0 ^ ipad, later K0 ^ opad
  static constexpr uint64_t kMessage = 448;       // the message copy, later the inner digest
  static constexpr uint64_t kBlockSize = 64;
};
static_assert(HmacScratch::kInnerDigest == HmacScratch::kWork + Sha256Work::kSize);

inline constexpr uint8_t kHmacInnerPad = 0x36;
inline constexpr uint8_t kHmacOuterPad = 0x5C;
inline constexpr uint64_t kHmacSize = 32;
// RFC 8018's limit on the derived length: (2^32 - 1) blocks of 32 bytes.
inline constexpr uint64_t kPbkdf2MaxDerivedLength = 137'438'953'440;

inline constexpr uint64_t hmac_scratch_size(uint64_t n) {
  return HmacScratch::kMessage + std::max<uint64_t>(n, kSha256DigestSize);
}

// Offsets inside the PBKDF2 scratch for a salt of s bytes: the HMAC scratch
// (sized for a message of s + 4 bytes), then U, T, the salt with the block
// index, and the digest of a password longer than one block.
struct Pbkdf2Scratch {
  explicit constexpr Pbkdf2Scratch(uint64_t s)
      : hmac(hmac_scratch_size(s + 4)),
        u(hmac),
        t(hmac + 32),
        salt(hmac + 64),
        password_digest(hmac + s + 68),
        size(s + 4 + hmac + 96) {}
  uint64_t hmac, u, t, salt, password_digest, size;
};

inline constexpr uint64_t pbkdf2_scratch_size(uint64_t s) { return Pbkdf2Scratch(s).size; }
static_assert(pbkdf2_scratch_size(16) == 596 && pbkdf2_scratch_size(64) == 680);

uint64_t hmac_prepare_key(const Memory& m, uint64_t key, uint64_t key_length, uint64_t scratch);
uint64_t hmac_sha256(const Memory& m, uint64_t key, uint64_t key_length, uint64_t message,
                     uint64_t length, uint64_t out, uint64_t scratch);

uint8_t constant_time_equal(const Memory& m, uint64_t a, uint64_t b, uint64_t n);
// The same comparison on ranges the caller has already checked.
uint8_t raw_constant_time_equal(const uint8_t* a, const uint8_t* b, uint64_t n);

uint64_t pbkdf2_wipe_scratch(const Memory& m, uint64_t scratch, uint64_t salt_length);
uint64_t pbkdf2_xor32(const Memory& m, uint64_t t, uint64_t u);
uint64_t pbkdf2_hmac_sha256(const Memory& m, uint64_t password, uint64_t password_length,
                            uint64_t salt, uint64_t salt_length, uint64_t iterations,
                            uint64_t out, uint64_t derived_length, uint64_t scratch);

}  // namespace vh
