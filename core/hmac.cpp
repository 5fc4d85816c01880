#include "core/hmac.hpp"

#include "core/wipe.hpp"

namespace vh {
namespace {

// The two chaining states after the first block of the inner and the outer
// hash (K0 ^ ipad and K0 ^ opad). Every HMAC under one key starts from them,
// so a PBKDF2 run computes them once instead of once per iteration.
struct PadStates {
  uint32_t inner[8];
  uint32_t outer[8];
};

void pad_state(const uint8_t* k0, uint8_t pad, uint32_t state[8], uint32_t w[64]) {
  for (int i = 0; i < 8; ++i) state[i] = kSha256InitialState[i];
  for (int t = 0; t < 16; ++t) w[t] = raw_load_be32(k0 + 4 * t) ^ (0x01010101u * pad);
  raw_sha256_block(state, w);
}

// Finishes a hash whose first block is done: the second and last block holds
// a 32-byte digest and the padding of a 96-byte message.
void finish_digest_block(const uint32_t from[8], const uint32_t digest[8], uint32_t out[8],
                         uint32_t w[64]) {
  for (int i = 0; i < 8; ++i) {
    out[i] = from[i];
    w[i] = digest[i];
  }
  w[8] = 0x80000000u;
  for (int i = 9; i < 15; ++i) w[i] = 0;
  w[15] = (HmacScratch::kBlockSize + kSha256DigestSize) * 8;
  raw_sha256_block(out, w);
}

}  // namespace

uint8_t raw_constant_time_equal(const uint8_t* a, const uint8_t* b, uint64_t n) {
  uint32_t diff = 0;
  for (uint64_t i = 0; i < n; ++i) {
    diff |= static_cast<uint32_t>(a[i] ^ b[i]);
    // Keeps the optimiser from turning the loop into one that stops at the
    // first difference.
    __asm__("" : "+r"(diff));
  }
  return static_cast<uint8_t>(((diff - 1) >> 31) & 1);
}

uint8_t constant_time_equal(const Memory& m, uint64_t a, uint64_t b, uint64_t n) {
  return raw_constant_time_equal(m.bytes(a, n), m.bytes(b, n), n);
}

uint64_t hmac_prepare_key(const Memory& m, uint64_t key, uint64_t key_length, uint64_t scratch) {
  uint64_t k0 = scratch + HmacScratch::kKeyBlock;
  m.bytes(key, key_length);
  m.fill(k0, HmacScratch::kBlockSize, 0);
  if (key_length > HmacScratch::kBlockSize) {
    sha256_digest(m, key, key_length, k0, scratch + HmacScratch::kWork);
  } else {
    m.move(k0, key, key_length);
  }
  return k0;
}

uint64_t hmac_sha256(const Memory& m, uint64_t key, uint64_t key_length, uint64_t message,
                     uint64_t length, uint64_t out, uint64_t scratch) {
  m.bytes(message, length);
  ZeroOnExit wipe(m, scratch, hmac_scratch_size(length));
  m.bytes(key, key_length);
  m.bytes(out, kHmacSize);
  uint8_t* k0 = m.bytes(hmac_prepare_key(m, key, key_length, scratch), HmacScratch::kBlockSize);
  uint8_t* pad = m.bytes(scratch + HmacScratch::kPadBlock, HmacScratch::kBlockSize);
  for (uint64_t i = 0; i < HmacScratch::kBlockSize; ++i) pad[i] = k0[i] ^ kHmacInnerPad;
  m.move(scratch + HmacScratch::kMessage, message, length);
  sha256_digest(m, scratch + HmacScratch::kPadBlock, HmacScratch::kBlockSize + length,
                scratch + HmacScratch::kInnerDigest, scratch + HmacScratch::kWork);
  for (uint64_t i = 0; i < HmacScratch::kBlockSize; ++i) pad[i] = k0[i] ^ kHmacOuterPad;
  m.move(scratch + HmacScratch::kMessage, scratch + HmacScratch::kInnerDigest, kSha256DigestSize);
  sha256_digest(m, scratch + HmacScratch::kPadBlock, HmacScratch::kBlockSize + kSha256DigestSize,
                out, scratch + HmacScratch::kWork);
  return kHmacSize;
}

uint64_t pbkdf2_wipe_scratch(const Memory& m, uint64_t scratch, uint64_t salt_length) {
  uint64_t size = pbkdf2_scratch_size(salt_length);
  secure_zero(m.bytes(scratch, size), size);
  return size;
}

uint64_t pbkdf2_xor32(const Memory& m, uint64_t t, uint64_t u) {
  for (uint64_t i = 0; i < 32; i += 8) m.store_u64(t + i, m.load_u64(t + i) ^ m.load_u64(u + i));
  return 32;
}

uint64_t pbkdf2_hmac_sha256(const Memory& m, uint64_t password, uint64_t password_length,
                            uint64_t salt, uint64_t salt_length, uint64_t iterations,
                            uint64_t out, uint64_t derived_length, uint64_t scratch) {
  m.bytes(salt, salt_length);
  const Pbkdf2Scratch layout(salt_length);
  // Zeroes the whole scratch on every way out, the refusals included.
  ZeroOnExit wipe(m, scratch, layout.size);
  if (iterations == 0 || derived_length == 0 || derived_length > kPbkdf2MaxDerivedLength)
    return 0;
  m.bytes(password, password_length);
  uint8_t* dst = m.bytes(out, derived_length);

  // A password longer than one block is hashed once and the digest is the key.
  uint64_t key = password, key_length = password_length;
  if (password_length > HmacScratch::kBlockSize) {
    key = scratch + layout.password_digest;
    key_length = kSha256DigestSize;
    sha256_digest(m, password, password_length, key, scratch + HmacScratch::kWork);
  }
  m.move(scratch + layout.salt, salt, salt_length);
  uint8_t* salt_and_index = m.bytes(scratch + layout.salt, salt_length + 4);
  uint8_t* t_slot = m.bytes(scratch + layout.t, kSha256DigestSize);
  uint8_t* u_slot = m.bytes(scratch + layout.u, kSha256DigestSize);

  // Every HMAC of the run starts from the two pad states; after they are
  // computed neither the password nor the salt is read again.
  PadStates pads;
  uint32_t w[64], inner[8], u[8], t[8];
  ZeroOnExit wipe_pads(&pads, sizeof pads);
  ZeroOnExit wipe_w(w, sizeof w);
  ZeroOnExit wipe_inner(inner, sizeof inner);
  ZeroOnExit wipe_u(u, sizeof u);
  ZeroOnExit wipe_t(t, sizeof t);
  const uint8_t* k0 = m.bytes(hmac_prepare_key(m, key, key_length, scratch), HmacScratch::kBlockSize);
  pad_state(k0, kHmacInnerPad, pads.inner, w);
  pad_state(k0, kHmacOuterPad, pads.outer, w);

  uint64_t produced = 0;
  for (uint32_t index = 1; produced < derived_length; ++index) {
    raw_store_be32(salt_and_index + salt_length, index);
    // U1 = HMAC(key, salt || index).
    for (int i = 0; i < 8; ++i) inner[i] = pads.inner[i];
    raw_sha256_resume(inner, salt_and_index, salt_length + 4, HmacScratch::kBlockSize);
    finish_digest_block(pads.outer, inner, u, w);
    for (int i = 0; i < 8; ++i) t[i] = u[i];
    // Uj = HMAC(key, Uj-1); T ^= Uj.
    for (uint64_t j = 2; j <= iterations; ++j) {
      finish_digest_block(pads.inner, u, inner, w);
      finish_digest_block(pads.outer, inner, u, w);
      for (int i = 0; i < 8; ++i) t[i] ^= u[i];
    }
    for (int i = 0; i < 8; ++i) {
      raw_store_be32(u_slot + 4 * i, u[i]);
      raw_store_be32(t_slot + 4 * i, t[i]);
    }
    uint64_t take = std::min<uint64_t>(kSha256DigestSize, derived_length - produced);
    for (uint64_t i = 0; i < take; ++i) dst[produced + i] = t_slot[i];
    produced += take;
  }
  return derived_length;
}

}  // namespace vh
