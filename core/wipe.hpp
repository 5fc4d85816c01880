// Zeroing of secret material that the optimiser cannot drop, and a scope
// guard that zeroes an area on every way out of a routine (the normal return
// and a fault unwinding through it alike). The stack that a finished
// request's frames used is the host's to zero (its stack channel).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory.hpp"

namespace vh {

// Writes zero to every byte through a volatile pointer, so the stores stay
// even when the area is never read again.
inline void secure_zero(void* p, uint64_t n) {
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  for (uint64_t i = 0; i < n; ++i) v[i] = 0;
}

// Zeroes [p, p + n) when the scope ends. The range must already be checked
// (a raw pointer from Memory::bytes, or a local object).
class ZeroOnExit {
 public:
  ZeroOnExit(void* p, uint64_t n) : p_(p), n_(n) {}
  // Checks the range of the working memory once and guards it.
  ZeroOnExit(const Memory& m, uint64_t at, uint64_t n) : p_(m.bytes(at, n)), n_(n) {}
  ~ZeroOnExit() { secure_zero(p_, n_); }
  ZeroOnExit(const ZeroOnExit&) = delete;
  ZeroOnExit& operator=(const ZeroOnExit&) = delete;

 private:
  void* p_;
  uint64_t n_;
};

}  // namespace vh
