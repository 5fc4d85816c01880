#include "core/sha256.hpp"

#include <bit>

#include "core/cpuid.hpp"
#include "core/hex.hpp"
#include "core/wipe.hpp"

namespace vh {
namespace {

inline uint32_t ch(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (~x & z); }
inline uint32_t maj(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (x & z) ^ (y & z); }
inline uint32_t big_sigma0(uint32_t x) {
  return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
inline uint32_t big_sigma1(uint32_t x) {
  return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
inline uint32_t small_sigma0(uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
inline uint32_t small_sigma1(uint32_t x) {
  return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}

inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void store_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void expand_schedule(uint32_t w[64]) {
  for (int t = 16; t < 64; ++t)
    w[t] = small_sigma1(w[t - 2]) + w[t - 7] + small_sigma0(w[t - 15]) + w[t - 16];
}

void compress_schedule(uint32_t state[8], const uint32_t w[64]) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int t = 0; t < 64; ++t) {
    uint32_t t1 = h + big_sigma1(e) + ch(e, f, g) + kSha256RoundConstants[t] + w[t];
    uint32_t t2 = big_sigma0(a) + maj(a, b, c);
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// The padded message's byte at a position, from the position alone. bits is
// the length field: the bit count of the whole message, which is more than
// length * 8 when earlier blocks were compressed before (see resume below).
uint8_t raw_padded_byte(const uint8_t* msg, uint64_t length, uint64_t position, uint64_t padded,
                        uint64_t bits) {
  if (position < length) return msg[position];
  if (position == length) return 0x80;
  if (position < padded - 8) return 0;
  return static_cast<uint8_t>(bits >> (8 * (padded - 1 - position)));
}

uint32_t raw_padded_word(const uint8_t* msg, uint64_t length, uint64_t position, uint64_t padded,
                         uint64_t bits) {
  uint32_t v = 0;
  for (uint64_t i = 0; i < 4; ++i)
    v = (v << 8) | raw_padded_byte(msg, length, position + i, padded, bits);
  return v;
}

// W[0..15] of the block at block_offset of the padded message. Blocks wholly
// inside the message are read directly; the last one or two by the rule.
void load_block(uint32_t w[64], const uint8_t* msg, uint64_t length, uint64_t block_offset,
                uint64_t padded, uint64_t bits) {
  if (block_offset + kSha256BlockSize <= length) {
    for (int t = 0; t < 16; ++t) w[t] = raw_load_be32(msg + block_offset + 4 * t);
  } else {
    for (int t = 0; t < 16; ++t)
      w[t] = raw_padded_word(msg, length, block_offset + 4 * t, padded, bits);
  }
}

// Hashes msg (and the padding) into state; bits is the length field.
void hash_padded(uint32_t state[8], const uint8_t* msg, uint64_t length, uint64_t bits,
                 uint32_t w[64]) {
  uint64_t padded = sha256_padded_length(length);
  for (uint64_t block = 0; block < padded; block += kSha256BlockSize) {
    load_block(w, msg, length, block, padded, bits);
    raw_sha256_block(state, w);
  }
}

void load_work(const uint8_t* work, uint32_t w[64], uint32_t state[8]) {
  for (uint64_t i = 0; i < Sha256Work::kScheduleWords; ++i) w[i] = load_le32(work + 4 * i);
  for (uint64_t i = 0; i < Sha256Work::kStateWords; ++i)
    state[i] = load_le32(work + 4 * (Sha256Work::kStateWord + i));
}

void store_work(uint8_t* work, const uint32_t w[64], const uint32_t state[8]) {
  for (uint64_t i = 0; i < Sha256Work::kScheduleWords; ++i) store_le32(work + 4 * i, w[i]);
  for (uint64_t i = 0; i < Sha256Work::kStateWords; ++i)
    store_le32(work + 4 * (Sha256Work::kStateWord + i), state[i]);
}

EngineChoice<Sha256Engine, sha256_hardware_available> g_engine;

}  // namespace

Sha256Engine sha256_select_engine(Sha256Engine wanted) { return g_engine.select(wanted); }

Sha256Engine sha256_engine() { return g_engine.current(); }

void raw_sha256_block(uint32_t state[8], uint32_t w[64]) {
  if (g_engine.current() == Sha256Engine::kHardware) {
    raw_sha256_block_hardware(state, w);
    return;
  }
  expand_schedule(w);
  compress_schedule(state, w);
}

void raw_sha256_resume(uint32_t state[8], const uint8_t* msg, uint64_t length, uint64_t prefix) {
  uint32_t w[64];
  ZeroOnExit wipe_w(w, sizeof w);
  hash_padded(state, msg, length, (prefix + length) * 8, w);
}

uint8_t sha256_padded_byte(const Memory& m, uint64_t message, uint64_t length, uint64_t position,
                           uint64_t padded) {
  return raw_padded_byte(m.bytes(message, length), length, position, padded, length * 8);
}

uint32_t sha256_padded_word(const Memory& m, uint64_t message, uint64_t length,
                            uint64_t position, uint64_t padded) {
  return raw_padded_word(m.bytes(message, length), length, position, padded, length * 8);
}

uint64_t sha256_init_state(const Memory& m, uint64_t work) {
  uint8_t* p = m.bytes(work + 4 * Sha256Work::kStateWord, 4 * Sha256Work::kStateWords);
  for (uint64_t i = 0; i < Sha256Work::kStateWords; ++i) store_le32(p + 4 * i, kSha256InitialState[i]);
  return Sha256Work::kStateWords;
}

uint64_t sha256_schedule(const Memory& m, uint64_t work, uint64_t message, uint64_t length,
                         uint64_t block_offset, uint64_t padded) {
  uint8_t* p = m.bytes(work, 4 * Sha256Work::kScheduleWords);
  const uint8_t* msg = m.bytes(message, length);
  uint32_t w[64];
  ZeroOnExit wipe_w(w, sizeof w);
  load_block(w, msg, length, block_offset, padded, length * 8);
  expand_schedule(w);
  for (uint64_t i = 0; i < Sha256Work::kScheduleWords; ++i) store_le32(p + 4 * i, w[i]);
  return Sha256Work::kScheduleWords;
}

uint64_t sha256_compress(const Memory& m, uint64_t work) {
  uint8_t* p = m.bytes(work, Sha256Work::kSize);
  uint32_t w[64], state[8];
  ZeroOnExit wipe_w(w, sizeof w);
  ZeroOnExit wipe_state(state, sizeof state);
  load_work(p, w, state);
  compress_schedule(state, w);
  store_work(p, w, state);
  return 64;
}

uint64_t sha256_digest(const Memory& m, uint64_t message, uint64_t length, uint64_t out,
                       uint64_t work) {
  const uint8_t* msg = m.bytes(message, length);
  uint8_t* dst = m.bytes(out, kSha256DigestSize);
  uint8_t* area = m.bytes(work, Sha256Work::kSize);
  // The rounds run on local copies of the schedule and the state, which are
  // zeroed on the way out; the work area receives both at the end.
  uint32_t w[64], state[8];
  ZeroOnExit wipe_w(w, sizeof w);
  ZeroOnExit wipe_state(state, sizeof state);
  for (int i = 0; i < 8; ++i) state[i] = kSha256InitialState[i];
  hash_padded(state, msg, length, length * 8, w);
  expand_schedule(w);  // the hardware path leaves the schedule to the processor
  store_work(area, w, state);
  for (int i = 0; i < 8; ++i) raw_store_be32(dst + 4 * i, state[i]);
  return kSha256DigestSize;
}

uint64_t digest_to_hex(const Memory& m, uint64_t digest, uint64_t dst) {
  const uint8_t* in = m.bytes(digest, kSha256DigestSize);
  uint8_t* out = m.bytes(dst, 2 * kSha256DigestSize);
  // The digest is read whole before any character is written, so an
  // overlapping destination still receives the right text.
  uint8_t copy[kSha256DigestSize];
  for (uint64_t i = 0; i < kSha256DigestSize; ++i) copy[i] = in[i];
  raw_hex_encode_lower(copy, kSha256DigestSize, out);
  return 2 * kSha256DigestSize;
}

}  // namespace vh
