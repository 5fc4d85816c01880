// The SHA-256 compression on the processor's SHA extensions (x86-64), beside
// the portable one. Like the portable path it indexes nothing by data and
// runs in constant time; both are tested against the same vectors.
#include "core/sha256.hpp"

#include "core/cpuid.hpp"

namespace vh {

#if defined(__x86_64__)

namespace {

typedef int V4si __attribute__((vector_size(16)));
typedef unsigned V4su __attribute__((vector_size(16)));

}  // namespace

bool sha256_hardware_available() {
  uint32_t r[4];
  cpuid(0, 0, r);
  if (r[0] < 7) return false;
  cpuid(1, 0, r);
  bool sse41 = (r[2] >> kCpuidSse41Bit) & 1;
  cpuid(7, 0, r);
  bool sha = (r[1] >> 29) & 1;
  return sse41 && sha;
}

// The registers hold the state as {F, E, B, A} and {H, G, D, C} (lane 0
// first), the order the round instruction takes; four message words per lane
// group, extended four at a time by the two schedule instructions.
__attribute__((target("sha,sse4.1"))) void raw_sha256_block_hardware(uint32_t state[8],
                                                                     const uint32_t w[16]) {
  V4su abef = {state[5], state[4], state[1], state[0]};
  V4su cdgh = {state[7], state[6], state[3], state[2]};
  const V4su abef_in = abef, cdgh_in = cdgh;
  V4su msg[4] = {{w[0], w[1], w[2], w[3]},
                 {w[4], w[5], w[6], w[7]},
                 {w[8], w[9], w[10], w[11]},
                 {w[12], w[13], w[14], w[15]}};
  for (int group = 0; group < 16; ++group) {
    V4su& m = msg[group % 4];
    if (group >= 4) {
      const V4su prev = msg[(group + 3) % 4], prev2 = msg[(group + 2) % 4];
      V4su x = (V4su)__builtin_ia32_sha256msg1((V4si)m, (V4si)msg[(group + 1) % 4]);
      x += __builtin_shufflevector(prev2, prev, 1, 2, 3, 4);
      m = (V4su)__builtin_ia32_sha256msg2((V4si)x, (V4si)prev);
    }
    const uint32_t* k = kSha256RoundConstants + 4 * group;
    V4su wk = m + V4su{k[0], k[1], k[2], k[3]};
    cdgh = (V4su)__builtin_ia32_sha256rnds2((V4si)cdgh, (V4si)abef, (V4si)wk);
    wk = __builtin_shufflevector(wk, wk, 2, 3, 0, 0);
    abef = (V4su)__builtin_ia32_sha256rnds2((V4si)abef, (V4si)cdgh, (V4si)wk);
  }
  abef += abef_in;
  cdgh += cdgh_in;
  state[0] = abef[3];
  state[1] = abef[2];
  state[4] = abef[1];
  state[5] = abef[0];
  state[2] = cdgh[3];
  state[3] = cdgh[2];
  state[6] = cdgh[1];
  state[7] = cdgh[0];
}

#else

bool sha256_hardware_available() { return false; }
void raw_sha256_block_hardware(uint32_t*, const uint32_t*) {}

#endif

}  // namespace vh
