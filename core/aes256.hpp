// The forward AES-256 block cipher (FIPS 197: 32-byte key, 14 rounds),
// written without lookup tables: every S-box value is computed in GF(2^8)
// with masks, so no memory access and no branch depends on the key or the
// data. The key schedule and the state live in the caller's GcmContext.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

// The cipher's fields at the front of a GcmContext.
struct AesFields {
  static constexpr uint64_t kRoundKeys = 0;  // w[0..59], four bytes each
  static constexpr uint64_t kState = 240;    // byte 4c + r holds row r of column c
  static constexpr uint64_t kTemp = 256;     // target of SubBytes and ShiftRows
  static constexpr uint64_t kSize = 272;
};

inline constexpr uint64_t kAesBlockSize = 16;
inline constexpr uint64_t kAes256KeySize = 32;
inline constexpr uint64_t kAes256Rounds = 14;
inline constexpr uint64_t kAes256ScheduleWords = 4 * (kAes256Rounds + 1);

// Multiplication by x modulo x^8 + x^4 + x^3 + x + 1; the reduction is a mask.
inline constexpr uint8_t gf_xtime(uint8_t a) {
  return static_cast<uint8_t>((a << 1) ^ (0x11B & (0 - (a >> 7))));
}
uint8_t gf_mul(uint8_t a, uint8_t b);
uint8_t aes_sbox(uint8_t a);

uint64_t aes256_expand_key(const Memory& m, uint64_t key, uint64_t context);
uint64_t aes_add_round_key(const Memory& m, uint64_t context, uint64_t round);
uint64_t aes_sub_shift(const Memory& m, uint64_t context);
uint64_t aes_mix_columns(const Memory& m, uint64_t context);
uint64_t aes256_encrypt_block(const Memory& m, uint64_t context, uint64_t in, uint64_t out);

// The same on a context, key and blocks the caller has already checked.
void raw_aes256_expand_key(const uint8_t* key, uint8_t* context);
void raw_aes256_encrypt_block(uint8_t* context, const uint8_t* in, uint8_t* out);

// The cipher and GHASH run on the processor's AES and carry-less multiply
// instructions where it has them, else on the portable code. Both hold no
// tables, run in constant time and leave the same bytes in every output and
// in the whole context. Tests and benchmarks pick one with
// aes_select_engine, which answers the engine in effect (the portable one
// when the hardware is missing).
enum class AesEngine { kPortable, kHardware };
AesEngine aes_select_engine(AesEngine wanted);
AesEngine aes_engine();
bool aes_hardware_available();
void raw_aes256_expand_key_hardware(const uint8_t* key, uint8_t* context);
void raw_aes256_encrypt_block_hardware(uint8_t* context, const uint8_t* in, uint8_t* out);

}  // namespace vh
