// SHA-256 (FIPS 180-4): a one-shot digest of one byte range of the working
// memory, computed in a 288-byte work area that the caller supplies, and the
// hex form of a digest. The padded message is never built: its bytes are
// produced from the position alone.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

// The caller's work area: 72 little-endian 32-bit words, the message schedule
// W[0..63] of the block being processed, then the chaining state H0..H7. The
// digest leaves the final state and the last schedule in it; a caller hashing
// secret material clears it itself.
struct Sha256Work {
  static constexpr uint64_t kScheduleWords = 64;
  static constexpr uint64_t kStateWord = 64;
  static constexpr uint64_t kStateWords = 8;
  static constexpr uint64_t kSize = 4 * (kScheduleWords + kStateWords);
};
static_assert(Sha256Work::kSize == 288);

inline constexpr uint64_t kSha256DigestSize = 32;
inline constexpr uint64_t kSha256BlockSize = 64;

uint64_t sha256_digest(const Memory& m, uint64_t message, uint64_t length, uint64_t out,
                       uint64_t work);
uint64_t digest_to_hex(const Memory& m, uint64_t digest, uint64_t dst);

// The steps of the digest, each usable on its own.
inline constexpr uint64_t sha256_padded_length(uint64_t length) {
  return (length + 72) & ~uint64_t{63};
}
uint8_t sha256_padded_byte(const Memory& m, uint64_t message, uint64_t length, uint64_t position,
                           uint64_t padded);
uint32_t sha256_padded_word(const Memory& m, uint64_t message, uint64_t length,
                            uint64_t position, uint64_t padded);
uint64_t sha256_init_state(const Memory& m, uint64_t work);
uint64_t sha256_schedule(const Memory& m, uint64_t work, uint64_t message, uint64_t length,
                         uint64_t block_offset, uint64_t padded);
uint64_t sha256_compress(const Memory& m, uint64_t work);

// The same arithmetic on words the caller holds, for routines (PBKDF2) that
// run many compressions from saved states. w[0..15] is the block as
// big-endian words; the call fills w[16..63] and adds the block into state.
inline constexpr uint32_t kSha256InitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372,
                                                    0xa54ff53a, 0x510e527f, 0x9b05688c,
                                                    0x1f83d9ab, 0x5be0cd19};
void raw_sha256_block(uint32_t state[8], uint32_t w[64]);
// Hashes msg and the final padding into state, as the continuation of a
// message whose first prefix bytes (a multiple of 64) state already holds.
void raw_sha256_resume(uint32_t state[8], const uint8_t* msg, uint64_t length, uint64_t prefix);

}  // namespace vh
