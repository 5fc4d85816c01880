// The application's view of its working memory: checked access, the host
// calls and the fault model.
//
// Every address the application uses is an offset into the working memory. A
// range is checked once (overflow-safe) and then used through a raw pointer, so
// loops over bytes pay no check per byte. An access outside the memory, a
// division by zero, a failed channel call and an exhausted stack are faults:
// they unwind the whole call chain to the request, the job or the process,
// whichever catches them. Ordinary failures are returned as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/api/exit_codes.hpp"
#include "host/api/host_api.hpp"
#include "host/api/words.hpp"

namespace vh {

// A fault's code is the exit code when it ends the process.
enum class FaultCode : int {
  kBounds = kExitFaultBounds,
  kDivideByZero = kExitFaultDivideByZero,
  kChannelFailed = kExitFaultChannelFailed,
  kStackExhausted = kExitFaultStackExhausted,
};

// Thrown to abandon the call chain; caught only where a request, a job or the
// process ends.
struct Fault {
  FaultCode code;
  int64_t value() const { return static_cast<int64_t>(code); }
};

[[noreturn]] void raise_fault(FaultCode code);

// Division and remainder where the divisor can be zero.
inline uint64_t checked_div(uint64_t a, uint64_t b) {
  if (b == 0) raise_fault(FaultCode::kDivideByZero);
  return a / b;
}
inline uint64_t checked_mod(uint64_t a, uint64_t b) {
  if (b == 0) raise_fault(FaultCode::kDivideByZero);
  return a % b;
}

class Memory {
 public:
  // base/size: the block; calls may be null for a memory that reaches no host
  // (a test, or a window handed to the crypto routines). stack_limit 0 means
  // the stack is not checked.
  Memory(uint8_t* base, uint64_t size, const HostCallTable* calls = nullptr,
         uintptr_t stack_limit = 0)
      : base_(base), size_(size), calls_(calls), stack_limit_(stack_limit) {}

  uint64_t size() const { return size_; }
  uint8_t* base() const { return base_; }
  const HostCallTable* calls() const { return calls_; }
  uintptr_t stack_limit() const { return stack_limit_; }

  // True when [offset, offset + length) lies inside the memory.
  bool in_bounds(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  // Checks the range once and answers its first byte; fault 1 when outside.
  uint8_t* bytes(uint64_t offset, uint64_t length) const {
    if (!in_bounds(offset, length)) raise_fault(FaultCode::kBounds);
    return base_ + offset;
  }
  // The range [offset, offset + length) as a memory of its own, with the same
  // host calls and stack limit: its offsets count from the range's first
  // byte, and an access past its end is a bounds fault at that edge.
  Memory view(uint64_t offset, uint64_t length) const {
    return Memory(bytes(offset, length), length, calls_, stack_limit_);
  }

  uint8_t load_u8(uint64_t at) const { return *bytes(at, 1); }
  void store_u8(uint64_t at, uint8_t v) const { *bytes(at, 1) = v; }
  uint32_t load_u32(uint64_t at) const { return static_cast<uint32_t>(load_le(at, 4)); }
  void store_u32(uint64_t at, uint32_t v) const { store_le(at, v, 4); }
  uint64_t load_u64(uint64_t at) const { return load_le(at, 8); }
  void store_u64(uint64_t at, uint64_t v) const { store_le(at, v, 8); }
  int64_t load_i64(uint64_t at) const { return static_cast<int64_t>(load_u64(at)); }
  void store_i64(uint64_t at, int64_t v) const { store_u64(at, static_cast<uint64_t>(v)); }

  void fill(uint64_t at, uint64_t length, uint8_t value) const {
    uint8_t* p = bytes(at, length);
    if (length) std::memset(p, value, length);
  }
  // Overlap-safe copy inside the memory.
  void move(uint64_t dst, uint64_t src, uint64_t length) const {
    uint8_t* d = bytes(dst, length);
    const uint8_t* s = bytes(src, length);
    if (length) std::memmove(d, s, length);
  }
  // Copies bytes from outside the memory (a constant of the program) in.
  void copy_in(uint64_t dst, const void* src, uint64_t length) const {
    uint8_t* d = bytes(dst, length);
    if (length) std::memcpy(d, src, length);
  }

  // The two host calls on a range of this memory. The range is checked here
  // first, so a range outside the memory is a bounds fault, not a -1.
  int64_t host_write(uint64_t channel, uint64_t at, uint64_t length) const;
  int64_t host_read(uint64_t channel, uint64_t at, uint64_t capacity) const;

  // Faults with code 4 when the caller's frame lies below the stack limit.
  // Every routine that recurses or keeps a large frame calls it on entry.
  void check_stack() const {
    if (stack_limit_ != 0 &&
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stack_limit_)
      raise_fault(FaultCode::kStackExhausted);
  }

 private:
  uint64_t load_le(uint64_t at, unsigned n) const {
    const uint8_t* p = bytes(at, n);
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
  }
  void store_le(uint64_t at, uint64_t v, unsigned n) const {
    uint8_t* p = bytes(at, n);
    for (unsigned i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }

  uint8_t* base_;
  uint64_t size_;
  const HostCallTable* calls_;
  uintptr_t stack_limit_;
};

}  // namespace vh
