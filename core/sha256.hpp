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

// SHA-256 reads and writes its words big-endian, on bytes already checked.
inline uint32_t raw_load_be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void raw_store_be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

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
// big-endian words; the call adds the block into state and may use
// w[16..63] for the schedule.
// FIPS 180-4 section 4.2.2 and 5.3.3.
inline constexpr uint32_t kSha256RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};
inline constexpr uint32_t kSha256InitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372,
                                                    0xa54ff53a, 0x510e527f, 0x9b05688c,
                                                    0x1f83d9ab, 0x5be0cd19};
void raw_sha256_block(uint32_t state[8], uint32_t w[64]);

// The compression runs on the processor's SHA extensions where it has them,
// else on the portable code; both give the same results. Tests and
// benchmarks pick one with sha256_select_engine, which answers the engine in
// effect (the portable one when the hardware is missing).
enum class Sha256Engine { kPortable, kHardware };
Sha256Engine sha256_select_engine(Sha256Engine wanted);
Sha256Engine sha256_engine();
bool sha256_hardware_available();
void raw_sha256_block_hardware(uint32_t state[8], const uint32_t w[16]);
// Hashes msg and the final padding into state, as the continuation of a
// message whose first prefix bytes (a multiple of 64) state already holds.
void raw_sha256_resume(uint32_t state[8], const uint8_t* msg, uint64_t length, uint64_t prefix);

}  // namespace vh
