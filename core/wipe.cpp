#include "core/wipe.hpp"

#include <cstring>

#include "host/api/host_api.hpp"

namespace vh {

// Out of line, so that its frame lies below its caller's: the area it takes
// on the stack then begins under that frame and reaches down to the limit.
[[gnu::noinline]] void wipe_stack_below_caller(uintptr_t limit) {
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (limit == 0 || limit >= here) return;
  const uintptr_t depth = here - limit;
  const size_t n = depth < kApplicationStackBytes ? depth : kApplicationStackBytes;
  // The area is taken below this frame, so the zero-fill's own frame lies under it.
  auto* area = static_cast<uint8_t*>(__builtin_alloca(n));
  std::memset(area, 0, n);
  // The area is never read again: the barrier keeps the compiler from
  // dropping the stores as dead.
  asm volatile("" : : "r"(area) : "memory");
}

}  // namespace vh
