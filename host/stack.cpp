// The application's stack: the room the process makes for it at start, its
// limit, and the stack channel that wipes what finished frames left there.
#include <cstring>

#include "host/api/exit_codes.hpp"
#include "host/host.hpp"
#include "host/platform/platform.hpp"

namespace vh::host {
namespace {

constexpr uint64_t kKiB = 1'024;

// The application's stack limit, as handed to it; 0 before it is set.
uintptr_t g_application_stack_limit = 0;

uint64_t round_up_to(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

// n in decimal with "," between groups of three digits, into out (at least 27 bytes).
void grouped_decimal(uint64_t n, char* out) {
  char digits[20];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  size_t at = 0;
  for (size_t i = count; i-- > 0;) {
    out[at++] = digits[i];
    if (i != 0 && i % 3 == 0) out[at++] = ',';
  }
  out[at] = '\0';
}

void console_text(const char* text) { platform::console_write(0, text, static_cast<uint32_t>(std::strlen(text))); }

// The refusal: what the program needs and what the limit allows, in KiB.
void stack_refusal(uint64_t needed, uint64_t allowed) {
  char number[32];
  console_text(kStackMessageLead);
  grouped_decimal(round_up_to(needed, kKiB) / kKiB, number);
  console_text(number);
  console_text(kStackMessageMiddle);
  grouped_decimal(allowed / kKiB, number);
  console_text(number);
  console_text(kStackMessageTail);
  console_text("\r\n");
}

// The bytes of stack the process needs when the application is called at
// here on a stack whose top is top: what lies above it (the environment, the
// arguments and the first frames), the application's budget and the room
// below its limit.
uint64_t stack_bytes_needed(uintptr_t here, uint64_t top) {
  const uint64_t above = top > here ? top - here : 0;
  return round_up_to(above + kApplicationStackBytes + kStackBelowLimitBytes, kStackLimitUnitBytes);
}

}  // namespace

// Out of line, so that its frame lies where the application's will: a few
// words below the process entry's.
[[gnu::noinline]] bool make_stack_room() {
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const platform::StackLimits limits = platform::stack_limits();
  // Without the stack's top, what lies above this frame cannot be counted:
  // only a stack without a limit is sure to be deep enough.
  const bool top_known = limits.top != 0;
  const uint64_t needed = top_known ? stack_bytes_needed(here, limits.top) : platform::kNoStackLimit;
  if (limits.soft >= needed) return true;
  // The main thread's stack grows as far as the soft limit in force when it
  // grows, so raising it now lets the stack reach the depth the application
  // and the wipe after each request need.
  if (limits.hard >= needed && platform::stack_raise_soft_limit(needed)) return true;
  // The limit named is the one that stands in the way: the hard limit, or
  // the soft one when the system refused to raise it. Without the top, the
  // figure needed is what lies below this frame: the least it needs.
  stack_refusal(top_known ? needed : stack_bytes_needed(here, here),
                limits.hard < needed ? limits.hard : limits.soft);
  return false;
}

void set_application_stack_limit(uintptr_t limit) { g_application_stack_limit = limit; }

int64_t stack_write(uint64_t length) {
  if (length != 0) return -1;
  platform::wipe_stack_below_caller(g_application_stack_limit);
  return 0;
}

}  // namespace vh::host
