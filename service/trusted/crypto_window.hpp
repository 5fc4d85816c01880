// The crypto window: the first 128 KiB of the service area, handed to the
// key loader and the crypto worker as a memory of their own, so the code that
// handles passwords and the database key can touch nothing outside it.
#pragma once

#include <cstdint>
#include <exception>

#include "core/memory.hpp"
#include "core/wipe.hpp"
#include "host/api/memory_map.hpp"
#include "service/layout.hpp"

namespace vh {

// The place of a fixed region of the service area, for the service area at `area`.
constexpr uint64_t service_place(uint64_t area, const Region& r) {
  return area + (r.offset - memory_map::kRegions.service_area.offset);
}

// The window of the service area at `area`: offsets count from the window's
// first byte, and an access past its 131,072 bytes is a bounds fault.
inline Memory crypto_window(const Memory& m, uint64_t area) {
  const Region window = service_layout::kTrustedArea.crypto_window;
  return m.view(service_place(area, window), window.size);
}

// Zeroes an area only when a fault unwinds through the scope; on a normal
// return the caller still takes what the area holds.
class ZeroOnFault {
 public:
  ZeroOnFault(const Memory& m, uint64_t at, uint64_t n)
      : p_(m.bytes(at, n)), n_(n), unwinding_(std::uncaught_exceptions()) {}
  ~ZeroOnFault() {
    if (std::uncaught_exceptions() > unwinding_) secure_zero(p_, n_);
  }
  ZeroOnFault(const ZeroOnFault&) = delete;
  ZeroOnFault& operator=(const ZeroOnFault&) = delete;

 private:
  uint8_t* p_;
  uint64_t n_;
  int unwinding_;
};

}  // namespace vh
