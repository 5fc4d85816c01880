// The processor's feature words (x86-64 CPUID), read by inline assembly so
// that no OS or compiler header is needed. The hardware paths of the hash
// and the cipher ask it once which instructions they may use, and keep the
// answer in an EngineChoice.
#pragma once

#include <cstdint>

namespace vh {

#if defined(__x86_64__)
// Leaf 1, register ECX: the instruction-set bits the cipher and hash check.
inline constexpr int kCpuidPclmulqdqBit = 1;
inline constexpr int kCpuidSse41Bit = 19;
inline constexpr int kCpuidAesBit = 25;

inline void cpuid(uint32_t leaf, uint32_t sub, uint32_t out[4]) {
  __asm__ volatile("cpuid" : "=a"(out[0]), "=b"(out[1]), "=c"(out[2]), "=d"(out[3])
                   : "a"(leaf), "c"(sub));
}
#endif

// The code a primitive runs on: the processor's instructions (Engine::kHardware)
// where available() says it has them, else the portable code. Chosen once at
// start-up; only tests and benchmarks change it, through select, which
// answers the engine in effect (the portable one when the hardware is
// missing).
template <typename Engine, bool (*available)()>
class EngineChoice {
 public:
  Engine current() const { return current_; }
  Engine select(Engine wanted) {
    current_ = wanted == Engine::kHardware ? detected() : Engine::kPortable;
    return current_;
  }

 private:
  static Engine detected() { return available() ? Engine::kHardware : Engine::kPortable; }
  Engine current_ = detected();
};

}  // namespace vh
