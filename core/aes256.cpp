#include "core/aes256.hpp"

#include "core/cpuid.hpp"
#include "core/wipe.hpp"

namespace vh {
namespace {

inline uint8_t rotl8(uint8_t b, int k) {
  return static_cast<uint8_t>((b << k) | (b >> (8 - k)));
}

void raw_add_round_key(uint8_t* ctx, uint64_t round) {
  uint8_t* state = ctx + AesFields::kState;
  const uint8_t* rk = ctx + AesFields::kRoundKeys + kAesBlockSize * round;
  for (uint64_t i = 0; i < kAesBlockSize; ++i) state[i] ^= rk[i];
}

void raw_sub_shift(uint8_t* ctx) {
  uint8_t* state = ctx + AesFields::kState;
  uint8_t* temp = ctx + AesFields::kTemp;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) temp[4 * c + r] = aes_sbox(state[4 * ((c + r) % 4) + r]);
  for (uint64_t i = 0; i < kAesBlockSize; ++i) state[i] = temp[i];
}

void raw_mix_columns(uint8_t* ctx) {
  uint8_t* state = ctx + AesFields::kState;
  for (int c = 0; c < 4; ++c) {
    uint8_t* col = state + 4 * c;
    uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
    uint8_t t = a0 ^ a1 ^ a2 ^ a3;
    col[0] = a0 ^ t ^ gf_xtime(a0 ^ a1);
    col[1] = a1 ^ t ^ gf_xtime(a1 ^ a2);
    col[2] = a2 ^ t ^ gf_xtime(a2 ^ a3);
    col[3] = a3 ^ t ^ gf_xtime(a3 ^ a0);
  }
}

EngineChoice<AesEngine, aes_hardware_available> g_engine;

}  // namespace

AesEngine aes_select_engine(AesEngine wanted) { return g_engine.select(wanted); }

AesEngine aes_engine() { return g_engine.current(); }

uint8_t gf_mul(uint8_t a, uint8_t b) {
  uint8_t result = 0;
  for (int step = 0; step < 8; ++step) {
    result ^= a & static_cast<uint8_t>(0 - (b & 1));
    a = gf_xtime(a);
    b = static_cast<uint8_t>(b >> 1);
  }
  return result;
}

uint8_t aes_sbox(uint8_t a) {
  // The inverse as a^254 by a fixed chain (0 maps to 0), then the affine map.
  uint8_t a2 = gf_mul(a, a);
  uint8_t a3 = gf_mul(a2, a);
  uint8_t a6 = gf_mul(a3, a3);
  uint8_t a12 = gf_mul(a6, a6);
  uint8_t a14 = gf_mul(a12, a2);
  uint8_t a15 = gf_mul(a14, a);
  uint8_t a30 = gf_mul(a15, a15);
  uint8_t a60 = gf_mul(a30, a30);
  uint8_t a120 = gf_mul(a60, a60);
  uint8_t a240 = gf_mul(a120, a120);
  uint8_t b = gf_mul(a240, a14);
  return static_cast<uint8_t>(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
}

void raw_aes256_expand_key(const uint8_t* key, uint8_t* ctx) {
  if (g_engine.current() == AesEngine::kHardware) {
    raw_aes256_expand_key_hardware(key, ctx);
    return;
  }
  uint8_t* w = ctx + AesFields::kRoundKeys;
  for (uint64_t i = 0; i < kAes256KeySize; ++i) w[i] = key[i];
  uint8_t rcon = 0x01;
  // The last key word passes through this copy; it is key material, so it
  // does not outlive the expansion.
  uint8_t temp[4];
  ZeroOnExit wipe_temp(temp, sizeof temp);
  for (uint64_t i = 8; i < kAes256ScheduleWords; ++i) {
    for (int j = 0; j < 4; ++j) temp[j] = w[4 * (i - 1) + j];
    if (i % 8 == 0) {
      uint8_t first = temp[0];
      temp[0] = static_cast<uint8_t>(aes_sbox(temp[1]) ^ rcon);
      temp[1] = aes_sbox(temp[2]);
      temp[2] = aes_sbox(temp[3]);
      temp[3] = aes_sbox(first);
      rcon = gf_xtime(rcon);
    } else if (i % 8 == 4) {
      for (uint8_t& b : temp) b = aes_sbox(b);
    }
    for (int j = 0; j < 4; ++j) w[4 * i + j] = w[4 * (i - 8) + j] ^ temp[j];
  }
}

void raw_aes256_encrypt_block(uint8_t* ctx, const uint8_t* in, uint8_t* out) {
  if (g_engine.current() == AesEngine::kHardware) {
    raw_aes256_encrypt_block_hardware(ctx, in, out);
    return;
  }
  uint8_t* state = ctx + AesFields::kState;
  for (uint64_t i = 0; i < kAesBlockSize; ++i) state[i] = in[i];
  raw_add_round_key(ctx, 0);
  for (uint64_t round = 1; round <= kAes256Rounds; ++round) {
    raw_sub_shift(ctx);
    if (round < kAes256Rounds) raw_mix_columns(ctx);
    raw_add_round_key(ctx, round);
  }
  for (uint64_t i = 0; i < kAesBlockSize; ++i) out[i] = state[i];
}

uint64_t aes256_expand_key(const Memory& m, uint64_t key, uint64_t context) {
  raw_aes256_expand_key(m.bytes(key, kAes256KeySize), m.bytes(context, AesFields::kSize));
  return kAes256ScheduleWords;
}

uint64_t aes_add_round_key(const Memory& m, uint64_t context, uint64_t round) {
  if (round > kAes256Rounds) raise_fault(FaultCode::kBounds);
  raw_add_round_key(m.bytes(context, AesFields::kSize), round);
  return kAesBlockSize;
}

uint64_t aes_sub_shift(const Memory& m, uint64_t context) {
  raw_sub_shift(m.bytes(context, AesFields::kSize));
  return kAesBlockSize;
}

uint64_t aes_mix_columns(const Memory& m, uint64_t context) {
  raw_mix_columns(m.bytes(context, AesFields::kSize));
  return 4;
}

uint64_t aes256_encrypt_block(const Memory& m, uint64_t context, uint64_t in, uint64_t out) {
  raw_aes256_encrypt_block(m.bytes(context, AesFields::kSize), m.bytes(in, kAesBlockSize),
                           m.bytes(out, kAesBlockSize));
  return kAesBlockSize;
}

}  // namespace vh
