/*
 * Seals and opens AES-256-GCM messages, keeping every intermediate block at fixed offsets of the
 * caller's context. Sealing runs raw_gcm_init to derive the hash key H, then counter-mode
 * encryption, then the tag over the additional data and the ciphertext. Opening computes the tag
 * over the ciphertext first and decrypts only when it matches the given one. Each step checks
 * aes_engine and hands its work to the hardware routines when that engine is selected, while the
 * exported wrappers turn Memory addresses into byte pointers of the sizes each step touches.
 */
#include <initializer_list>

#include "core/gcm.hpp"

#include "core/hmac.hpp"

namespace vh {
namespace {

// Byte 0 becomes the most significant byte, the bit order GHASH treats as bit 0 first.
inline uint64_t raw_load_be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}
inline void raw_store_be64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

// Each 16-byte block updates X = (X xor block) * H; a last partial block XORs only its own bytes,
// the same as zero padding, so 20 bytes take two multiplies.
void raw_ghash_update(uint8_t* ctx, const uint8_t* data, uint64_t length) {
  if (aes_engine() == AesEngine::kHardware) {
    raw_ghash_update_hardware(ctx, data, length);
    return;
  }
  uint8_t* x = ctx + GcmContext::kAccumulator;
  const uint8_t* h = ctx + GcmContext::kHashKey;
  for (uint64_t at = 0; at < length; at += kAesBlockSize) {
    uint64_t chunk = length - at < kAesBlockSize ? length - at : kAesBlockSize;
    for (uint64_t i = 0; i < chunk; ++i) x[i] ^= data[at + i];
    raw_ghash_multiply(x, h);
  }
}

// H must follow the key schedule, since it is the all-zero block encrypted under that key.
void raw_gcm_init(const uint8_t* key, uint8_t* ctx) {
  raw_aes256_expand_key(key, ctx);
  uint8_t* zero = ctx + GcmContext::kZeroBlock;
  for (uint64_t i = 0; i < kAesBlockSize; ++i) zero[i] = 0;
  raw_aes256_encrypt_block(ctx, zero, ctx + GcmContext::kHashKey);
}

void set_counter(uint8_t* ctx, const uint8_t* nonce, uint32_t value) {
  uint8_t* counter = ctx + GcmContext::kCounter;
  for (uint64_t i = 0; i < kGcmNonceSize; ++i) counter[i] = nonce[i];
  raw_store_be32(counter + kGcmNonceSize, value);
}

void raw_ctr_crypt(uint8_t* ctx, const uint8_t* nonce, const uint8_t* in, uint64_t length,
                   uint8_t* out) {
  uint8_t* keystream = ctx + GcmContext::kKeystream;
  // The counter block starts as J0 = nonce || 1, which is kept for the tag; the first keystream
  // block uses counter 2, so 20 bytes use counters 2 and 3, the second supplying only 4 bytes.
  uint32_t counter = 1;
  set_counter(ctx, nonce, counter);
  if (aes_engine() == AesEngine::kHardware) {
    raw_ctr_crypt_hardware(ctx, in, length, out);
    return;
  }
  for (uint64_t at = 0; at < length; at += kAesBlockSize) {
    ++counter;  // modulo 2^32: inc32
    set_counter(ctx, nonce, counter);
    raw_aes256_encrypt_block(ctx, ctx + GcmContext::kCounter, keystream);
    uint64_t chunk = length - at < kAesBlockSize ? length - at : kAesBlockSize;
    for (uint64_t i = 0; i < chunk; ++i) out[at + i] = in[at + i] ^ keystream[i];
  }
}

// X is cleared first because the accumulator persists in the context between calls; the additional
// data and the text are each padded on their own, then the length block is hashed, and the tag is
// E(K, J0) xor X.
void raw_compute_tag(uint8_t* ctx, const uint8_t* nonce, const uint8_t* aad, uint64_t aad_length,
                     const uint8_t* text, uint64_t text_length, uint8_t* tag) {
  uint8_t* x = ctx + GcmContext::kAccumulator;
  for (uint64_t i = 0; i < kAesBlockSize; ++i) x[i] = 0;
  raw_ghash_update(ctx, aad, aad_length);
  raw_ghash_update(ctx, text, text_length);
  uint8_t* lengths = ctx + GcmContext::kLengthBlock;
  // The lengths are in bits: 13 bytes of data are stored as 104.
  raw_store_be64(lengths, aad_length * 8);
  raw_store_be64(lengths + 8, text_length * 8);
  raw_ghash_update(ctx, lengths, kAesBlockSize);
  set_counter(ctx, nonce, 1);
  uint8_t* keystream = ctx + GcmContext::kKeystream;
  raw_aes256_encrypt_block(ctx, ctx + GcmContext::kCounter, keystream);
  for (uint64_t i = 0; i < kGcmTagSize; ++i) tag[i] = keystream[i] ^ x[i];
}

}  // namespace

void raw_ghash_multiply(uint8_t* x, const uint8_t* h) {
  if (aes_engine() == AesEngine::kHardware) {
    raw_ghash_multiply_hardware(x, h);
    return;
  }
  uint64_t v_hi = raw_load_be64(h), v_lo = raw_load_be64(h + 8);
  uint64_t z_hi = 0, z_lo = 0;
  // Bit 0 of SP 800-38D's order is the most significant bit of byte 0; the
  // 128 steps are the same whatever the operands, with masks for both choices.
  for (uint64_t word : {raw_load_be64(x), raw_load_be64(x + 8)}) {
    for (int i = 63; i >= 0; --i) {
      // take is all ones when this bit of x is set and zero otherwise, so Z gains V without a
      // branch.
      uint64_t take = 0 - ((word >> i) & 1);
      z_hi ^= v_hi & take;
      z_lo ^= v_lo & take;
      uint64_t carry = v_lo & 1;
      v_lo = (v_lo >> 1) | (v_hi << 63);
      // V moves one bit on in the field's order; a bit carried out of the low end is folded back
      // with R, 11100001 followed by 120 zero bits.
      v_hi = (v_hi >> 1) ^ (0xE100000000000000ull & (0 - carry));
    }
  }
  raw_store_be64(x, z_hi);
  raw_store_be64(x + 8, z_lo);
}

uint64_t load_be64(const Memory& m, uint64_t at) { return raw_load_be64(m.bytes(at, 8)); }

uint64_t store_be64(const Memory& m, uint64_t at, uint64_t value) {
  raw_store_be64(m.bytes(at, 8), value);
  return 8;
}

// Answers 128, the number of bits processed; ghash_update answers length and gcm_init the block
// size.
uint64_t ghash_multiply(const Memory& m, uint64_t x, uint64_t h) {
  raw_ghash_multiply(m.bytes(x, kAesBlockSize), m.bytes(h, kAesBlockSize));
  return 128;
}

uint64_t ghash_update(const Memory& m, uint64_t context, uint64_t data, uint64_t length) {
  raw_ghash_update(m.bytes(context, GcmContext::kSize), m.bytes(data, length), length);
  return length;
}

uint64_t gcm_init(const Memory& m, uint64_t key, uint64_t context) {
  raw_gcm_init(m.bytes(key, kAes256KeySize), m.bytes(context, GcmContext::kSize));
  return kAesBlockSize;
}

uint64_t gcm_ctr_crypt(const Memory& m, uint64_t context, uint64_t nonce, uint64_t in,
                       uint64_t length, uint64_t out) {
  raw_ctr_crypt(m.bytes(context, GcmContext::kSize), m.bytes(nonce, kGcmNonceSize),
                m.bytes(in, length), length, m.bytes(out, length));
  return length;
}

uint64_t gcm_compute_tag(const Memory& m, uint64_t context, uint64_t nonce, uint64_t aad,
                         uint64_t aad_length, uint64_t text, uint64_t text_length,
                         uint64_t tag_out) {
  raw_compute_tag(m.bytes(context, GcmContext::kSize), m.bytes(nonce, kGcmNonceSize),
                  m.bytes(aad, aad_length), aad_length, m.bytes(text, text_length), text_length,
                  m.bytes(tag_out, kGcmTagSize));
  return kGcmTagSize;
}

uint64_t aes256_gcm_seal(const Memory& m, uint64_t key, uint64_t nonce, uint64_t aad,
                         uint64_t aad_length, uint64_t plaintext, uint64_t length,
                         uint64_t ciphertext_out, uint64_t tag_out, uint64_t context) {
  const uint8_t* k = m.bytes(key, kAes256KeySize);
  const uint8_t* iv = m.bytes(nonce, kGcmNonceSize);
  const uint8_t* a = m.bytes(aad, aad_length);
  const uint8_t* in = m.bytes(plaintext, length);
  uint8_t* out = m.bytes(ciphertext_out, length);
  uint8_t* tag = m.bytes(tag_out, kGcmTagSize);
  uint8_t* ctx = m.bytes(context, GcmContext::kSize);
  raw_gcm_init(k, ctx);
  raw_ctr_crypt(ctx, iv, in, length, out);
  // The tag covers the ciphertext just written to out, so the encryption must finish first.
  raw_compute_tag(ctx, iv, a, aad_length, out, length, tag);
  return length;
}

uint64_t aes256_gcm_open(const Memory& m, uint64_t key, uint64_t nonce, uint64_t aad,
                         uint64_t aad_length, uint64_t ciphertext, uint64_t length, uint64_t tag,
                         uint64_t plaintext_out, uint64_t context) {
  const uint8_t* k = m.bytes(key, kAes256KeySize);
  const uint8_t* iv = m.bytes(nonce, kGcmNonceSize);
  const uint8_t* a = m.bytes(aad, aad_length);
  const uint8_t* in = m.bytes(ciphertext, length);
  const uint8_t* given = m.bytes(tag, kGcmTagSize);
  uint8_t* out = m.bytes(plaintext_out, length);
  uint8_t* ctx = m.bytes(context, GcmContext::kSize);
  raw_gcm_init(k, ctx);
  // The zero block is no longer needed after init, so the expected tag is written there and stays
  // in the context.
  uint8_t* expected = ctx + GcmContext::kZeroBlock;
  raw_compute_tag(ctx, iv, a, aad_length, in, length, expected);
  // A mismatch answers 0 before plaintext_out is written; only a matching tag decrypts and answers
  // 1.
  if (!raw_constant_time_equal(expected, given, kGcmTagSize)) return 0;
  raw_ctr_crypt(ctx, iv, in, length, out);
  return 1;
}

}  // namespace vh
