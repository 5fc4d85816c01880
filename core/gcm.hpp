// AES-256 in Galois/Counter Mode (NIST SP 800-38D) in one shape: a 32-byte
// key, a 12-byte nonce, a 16-byte tag and additional data of any length. All
// working state lives in the caller's 384-byte GcmContext; the routines do not
// clear it, every caller zero-fills it as soon as a seal or open is done.
// GHASH multiplies bit by bit with masks: no tables, no branch on data.
#pragma once

#include <cstdint>

#include "core/aes256.hpp"
#include "core/memory.hpp"

namespace vh {

// Field offsets of the GcmContext; the cipher's own fields come first.
struct GcmContext {
  static constexpr uint64_t kRoundKeys = AesFields::kRoundKeys;
  static constexpr uint64_t kState = AesFields::kState;
  static constexpr uint64_t kTemp = AesFields::kTemp;
  static constexpr uint64_t kHashKey = 272;       // H = E(K, 0^128)
  static constexpr uint64_t kCounter = 288;       // J0, or the current counter block
  static constexpr uint64_t kKeystream = 304;     // E(K, counter block)
  static constexpr uint64_t kAccumulator = 320;   // X, the running GHASH value
  static constexpr uint64_t kZeroBlock = 336;     // zero input for H; when opening, the tag
  static constexpr uint64_t kLengthBlock = 352;   // bit lengths of the data and the text
  static constexpr uint64_t kSize = 384;          // the last 16 bytes are unused
};
static_assert(GcmContext::kHashKey == AesFields::kSize);
static_assert(GcmContext::kLengthBlock + 16 + 16 == GcmContext::kSize);

inline constexpr uint64_t kGcmNonceSize = 12;
inline constexpr uint64_t kGcmTagSize = 16;

uint64_t aes256_gcm_seal(const Memory& m, uint64_t key, uint64_t nonce, uint64_t aad,
                         uint64_t aad_length, uint64_t plaintext, uint64_t length,
                         uint64_t ciphertext_out, uint64_t tag_out, uint64_t context);
uint64_t aes256_gcm_open(const Memory& m, uint64_t key, uint64_t nonce, uint64_t aad,
                         uint64_t aad_length, uint64_t ciphertext, uint64_t length, uint64_t tag,
                         uint64_t plaintext_out, uint64_t context);

uint64_t gcm_init(const Memory& m, uint64_t key, uint64_t context);
uint64_t gcm_ctr_crypt(const Memory& m, uint64_t context, uint64_t nonce, uint64_t in,
                       uint64_t length, uint64_t out);
uint64_t gcm_compute_tag(const Memory& m, uint64_t context, uint64_t nonce, uint64_t aad,
                         uint64_t aad_length, uint64_t text, uint64_t text_length,
                         uint64_t tag_out);
uint64_t ghash_update(const Memory& m, uint64_t context, uint64_t data, uint64_t length);
uint64_t ghash_multiply(const Memory& m, uint64_t x, uint64_t h);

uint64_t load_be64(const Memory& m, uint64_t at);
uint64_t store_be64(const Memory& m, uint64_t at, uint64_t value);

// x = x * h in GF(2^128) on 16-byte blocks the caller has already checked.
void raw_ghash_multiply(uint8_t* x, const uint8_t* h);

// The hardware engine's steps (see AesEngine), on a checked context. The
// counter transform starts from the counter block J0 already in the context
// and leaves the counter, keystream, state and temp fields as the portable
// code does.
void raw_ghash_multiply_hardware(uint8_t* x, const uint8_t* h);
void raw_ghash_update_hardware(uint8_t* context, const uint8_t* data, uint64_t length);
void raw_ctr_crypt_hardware(uint8_t* context, const uint8_t* in, uint64_t length, uint8_t* out);

}  // namespace vh
