// AES-256 and GHASH on the processor's AES-NI and carry-less multiply
// (PCLMULQDQ) instructions (x86-64), beside the portable code. Like the
// portable path it holds no tables and branches on nothing but lengths and
// loop counters. The round keys stay in the context and are loaded from it
// where each round needs them; the powers of H, kept on the stack, and the
// vector registers are zeroed on every way out.
// Every field of the context ends with the bytes the portable path leaves.
#include <cstring>

#include "core/aes256.hpp"
#include "core/cpuid.hpp"
#include "core/gcm.hpp"
#include "core/wipe.hpp"

namespace vh {

#if defined(__x86_64__)

#define VH_AES_TARGET __attribute__((target("aes,pclmul,sse4.1")))
#define VH_AES_INLINE __attribute__((target("aes,pclmul,sse4.1"), always_inline)) inline

namespace {

typedef long long Block __attribute__((vector_size(16)));
typedef unsigned Lanes32 __attribute__((vector_size(16)));
typedef unsigned char Lanes8 __attribute__((vector_size(16)));

// Counter blocks encrypted side by side, so the rounds of one block overlap
// the latency of the others.
constexpr int kCtrWidth = 8;
// Blocks folded into GHASH per reduction, with H^4 .. H^1.
constexpr int kGhashWidth = 4;

// Sixteen bytes at any address, read and written as one vector (the form
// the compiler's own unaligned load and store take).
typedef long long UnalignedBlock __attribute__((vector_size(16), aligned(1), may_alias));

VH_AES_INLINE Block load(const uint8_t* p) { return *reinterpret_cast<const UnalignedBlock*>(p); }
VH_AES_INLINE void store(uint8_t* p, Block b) { *reinterpret_cast<UnalignedBlock*>(p) = b; }

VH_AES_INLINE Block round_key(const uint8_t* context, int round) {
  return load(context + AesFields::kRoundKeys + kAesBlockSize * round);
}

VH_AES_INLINE Block encrypt(const uint8_t* context, Block b) {
  b ^= round_key(context, 0);
#pragma GCC unroll 16
  for (int r = 1; r < static_cast<int>(kAes256Rounds); ++r)
    b = __builtin_ia32_aesenc128(b, round_key(context, r));
  return __builtin_ia32_aesenclast128(b, round_key(context, kAes256Rounds));
}

// The state and temp fields as the portable rounds leave them after the
// block whose output is out: temp is the last SubBytes and ShiftRows result,
// the state that result with the last round key added.
VH_AES_INLINE void leave_state(uint8_t* context, Block out) {
  store(context + AesFields::kState, out);
  store(context + AesFields::kTemp, out ^ round_key(context, kAes256Rounds));
}

// w[i] = w[i - 8] XOR temp for four words at once: each word of k XORed
// with all the words before it, then with temp.
VH_AES_INLINE Block spread(Block k, Lanes32 temp) {
  const Lanes32 zero = {0, 0, 0, 0};
  Lanes32 a = reinterpret_cast<Lanes32>(k);
  Lanes32 shifted = __builtin_shufflevector(a, zero, 4, 0, 1, 2);
  a ^= shifted;
  shifted = __builtin_shufflevector(shifted, zero, 4, 0, 1, 2);
  a ^= shifted;
  shifted = __builtin_shufflevector(shifted, zero, 4, 0, 1, 2);
  a ^= shifted ^ temp;
  return reinterpret_cast<Block>(a);
}

// Round keys 2j (SubWord(RotWord(last word)) XOR Rcon) and 2j + 1
// (SubWord(last word)), each from the two round keys before it in the
// context; the assist instruction computes the S-box words.
template <int kRcon>
VH_AES_INLINE void expand_pair(uint8_t* context, int j) {
  Lanes32 t = reinterpret_cast<Lanes32>(
      __builtin_ia32_aeskeygenassist128(round_key(context, 2 * j - 1), kRcon));
  Block even = spread(round_key(context, 2 * j - 2), __builtin_shufflevector(t, t, 3, 3, 3, 3));
  store(context + AesFields::kRoundKeys + kAesBlockSize * 2 * j, even);
  if (2 * j == static_cast<int>(kAes256Rounds)) return;
  t = reinterpret_cast<Lanes32>(__builtin_ia32_aeskeygenassist128(even, 0));
  Block odd = spread(round_key(context, 2 * j - 1), __builtin_shufflevector(t, t, 2, 2, 2, 2));
  store(context + AesFields::kRoundKeys + kAesBlockSize * (2 * j + 1), odd);
}

// Clears every vector register when a routine that held key material in
// them ends, however it ends (they are all caller-saved, so nothing of the
// caller's is lost).
class ClearVectorRegistersOnExit {
 public:
  ClearVectorRegistersOnExit() = default;
  ~ClearVectorRegistersOnExit() {
    __asm__ volatile(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
        "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
        "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
        "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
        "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
        "pxor %%xmm15, %%xmm15" ::
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
              "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
  }
  ClearVectorRegistersOnExit(const ClearVectorRegistersOnExit&) = delete;
  ClearVectorRegistersOnExit& operator=(const ClearVectorRegistersOnExit&) = delete;
};

// A counter block: the nonce words of j0 with the 32-bit counter, most
// significant byte first, in the last four bytes.
VH_AES_INLINE Block counter_block(Lanes32 j0, uint32_t counter) {
  j0[3] = __builtin_bswap32(counter);
  return reinterpret_cast<Block>(j0);
}

// GHASH blocks are big-endian 128-bit numbers; the registers hold them with
// the bytes reversed, so that bit 0 of SP 800-38D's order is the top bit.
VH_AES_INLINE Block reversed(Block b) {
  Lanes8 v = reinterpret_cast<Lanes8>(b);
  v = __builtin_shufflevector(v, v, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return reinterpret_cast<Block>(v);
}

// The 256-bit carry-less product of a and b, as low and high halves.
struct Wide {
  Block lo, hi;
};
VH_AES_INLINE Wide clmul(Block a, Block b) {
  Block lo = __builtin_ia32_pclmulqdq128(a, b, 0x00);
  Block hi = __builtin_ia32_pclmulqdq128(a, b, 0x11);
  Block mid = __builtin_ia32_pclmulqdq128(a, b, 0x10) ^ __builtin_ia32_pclmulqdq128(a, b, 0x01);
  const Block zero = {0, 0};
  lo ^= __builtin_shufflevector(zero, mid, 0, 2);  // mid << 64
  hi ^= __builtin_shufflevector(mid, zero, 1, 2);  // mid >> 64
  return {lo, hi};
}
VH_AES_INLINE Wide operator^(Wide a, Wide b) { return {a.lo ^ b.lo, a.hi ^ b.hi}; }

// The product of bit-reflected operands is the reflected product shifted
// right by one, so the 256 bits are shifted left by one first; then the low
// half is reduced modulo x^128 + x^7 + x^2 + x + 1 (in reflected form: by
// shifts of 1, 2 and 7 bits, and of 63, 62 and 57 for the word carries).
VH_AES_INLINE Block reduce(Wide w) {
  typedef unsigned long long Lanes64 __attribute__((vector_size(16)));
  const Lanes64 zero = {0, 0};
  Lanes64 lo = reinterpret_cast<Lanes64>(w.lo), hi = reinterpret_cast<Lanes64>(w.hi);
  Lanes64 lo_carry = lo >> 63, hi_carry = hi >> 63;
  hi = (hi << 1) | __builtin_shufflevector(zero, hi_carry, 0, 2) |
       __builtin_shufflevector(lo_carry, zero, 1, 2);
  lo = (lo << 1) | __builtin_shufflevector(zero, lo_carry, 0, 2);
  // x^128 = x^7 + x^2 + x + 1, reflected: the low word of lo folds into its
  // high word, which then folds into hi, each by the shifts of 63, 62, 57
  // (into the word above) and 1, 2, 7 bits (into its own place).
  Lanes64 fold = (lo << 63) ^ (lo << 62) ^ (lo << 57);
  lo ^= __builtin_shufflevector(zero, fold, 0, 2);
  fold = (lo << 63) ^ (lo << 62) ^ (lo << 57);
  Lanes64 result = hi ^ lo ^ (lo >> 1) ^ (lo >> 2) ^ (lo >> 7) ^
                   __builtin_shufflevector(fold, zero, 1, 2);
  return reinterpret_cast<Block>(result);
}

VH_AES_INLINE Block gf_multiply(Block a, Block b) { return reduce(clmul(a, b)); }

}  // namespace

bool aes_hardware_available() {
  uint32_t r[4];
  cpuid(0, 0, r);
  if (r[0] < 1) return false;
  cpuid(1, 0, r);
  return ((r[2] >> kCpuidAesBit) & 1) && ((r[2] >> kCpuidPclmulqdqBit) & 1) &&
         ((r[2] >> kCpuidSse41Bit) & 1);
}

VH_AES_TARGET void raw_aes256_expand_key_hardware(const uint8_t* key, uint8_t* context) {
  ClearVectorRegistersOnExit clear;
  store(context + AesFields::kRoundKeys, load(key));
  store(context + AesFields::kRoundKeys + kAesBlockSize, load(key + kAesBlockSize));
  expand_pair<0x01>(context, 1);
  expand_pair<0x02>(context, 2);
  expand_pair<0x04>(context, 3);
  expand_pair<0x08>(context, 4);
  expand_pair<0x10>(context, 5);
  expand_pair<0x20>(context, 6);
  expand_pair<0x40>(context, 7);
}

VH_AES_TARGET void raw_aes256_encrypt_block_hardware(uint8_t* context, const uint8_t* in,
                                                     uint8_t* out) {
  ClearVectorRegistersOnExit clear;
  Block b = encrypt(context, load(in));
  store(out, b);
  leave_state(context, b);
}

VH_AES_TARGET void raw_ctr_crypt_hardware(uint8_t* context, const uint8_t* in, uint64_t length,
                                          uint8_t* out) {
  if (length == 0) return;
  ClearVectorRegistersOnExit clear;
  const Block j0_block = load(context + GcmContext::kCounter);
  const Lanes32 j0 = reinterpret_cast<Lanes32>(j0_block);
  uint32_t counter = 1;
  Block keystream = {0, 0};
  uint64_t at = 0;
  for (; length - at >= kCtrWidth * kAesBlockSize; at += kCtrWidth * kAesBlockSize) {
    Block b[kCtrWidth];
    Block k = round_key(context, 0);
#pragma GCC unroll 8
    for (int j = 0; j < kCtrWidth; ++j) b[j] = counter_block(j0, ++counter) ^ k;
#pragma GCC unroll 16
    for (int r = 1; r < static_cast<int>(kAes256Rounds); ++r) {
      k = round_key(context, r);
#pragma GCC unroll 8
      for (int j = 0; j < kCtrWidth; ++j) b[j] = __builtin_ia32_aesenc128(b[j], k);
    }
    k = round_key(context, kAes256Rounds);
#pragma GCC unroll 8
    for (int j = 0; j < kCtrWidth; ++j) {
      b[j] = __builtin_ia32_aesenclast128(b[j], k);
      store(out + at + kAesBlockSize * j, load(in + at + kAesBlockSize * j) ^ b[j]);
    }
    keystream = b[kCtrWidth - 1];
  }
  uint8_t* keystream_field = context + GcmContext::kKeystream;
  for (; at < length; at += kAesBlockSize) {
    keystream = encrypt(context, counter_block(j0, ++counter));
    if (length - at >= kAesBlockSize) {
      store(out + at, load(in + at) ^ keystream);
    } else {
      store(keystream_field, keystream);
      for (uint64_t i = 0; i < length - at; ++i) out[at + i] = in[at + i] ^ keystream_field[i];
    }
  }
  store(keystream_field, keystream);
  store(context + GcmContext::kCounter, counter_block(j0, counter));
  leave_state(context, keystream);
}

VH_AES_TARGET void raw_ghash_multiply_hardware(uint8_t* x, const uint8_t* h) {
  ClearVectorRegistersOnExit clear;
  store(x, reversed(gf_multiply(reversed(load(x)), reversed(load(h)))));
}

VH_AES_TARGET void raw_ghash_update_hardware(uint8_t* context, const uint8_t* data,
                                             uint64_t length) {
  struct Powers {
    Block h[kGhashWidth + 1];  // h[i] = H^i; h[0] unused
  } p;
  ZeroOnExit wipe(&p, sizeof p);
  ClearVectorRegistersOnExit clear;
  p.h[1] = reversed(load(context + GcmContext::kHashKey));
  Block x = reversed(load(context + GcmContext::kAccumulator));
  uint64_t at = 0;
  if (length >= kGhashWidth * kAesBlockSize) {
    for (int i = 2; i <= kGhashWidth; ++i) p.h[i] = gf_multiply(p.h[i - 1], p.h[1]);
    for (; length - at >= kGhashWidth * kAesBlockSize; at += kGhashWidth * kAesBlockSize) {
      // ((((x + d0) H + d1) H + d2) H + d3) H = (x + d0) H^4 + d1 H^3 + d2 H^2 + d3 H
      Wide sum = clmul(x ^ reversed(load(data + at)), p.h[kGhashWidth]);
#pragma GCC unroll 4
      for (int j = 1; j < kGhashWidth; ++j)
        sum = sum ^ clmul(reversed(load(data + at + kAesBlockSize * j)), p.h[kGhashWidth - j]);
      x = reduce(sum);
    }
  }
  for (; at < length; at += kAesBlockSize) {
    Block chunk = {0, 0};
    std::memcpy(&chunk, data + at, length - at < kAesBlockSize ? length - at : kAesBlockSize);
    x = gf_multiply(x ^ reversed(chunk), p.h[1]);
  }
  store(context + GcmContext::kAccumulator, reversed(x));
}

#else

bool aes_hardware_available() { return false; }
void raw_aes256_expand_key_hardware(const uint8_t*, uint8_t*) {}
void raw_aes256_encrypt_block_hardware(uint8_t*, const uint8_t*, uint8_t*) {}
void raw_ctr_crypt_hardware(uint8_t*, const uint8_t*, uint64_t, uint8_t*) {}
void raw_ghash_multiply_hardware(uint8_t*, const uint8_t*) {}
void raw_ghash_update_hardware(uint8_t*, const uint8_t*, uint64_t) {}

#endif

}  // namespace vh
