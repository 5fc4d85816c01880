// A working memory of the real size for tests, zero-filled, with no host.
#pragma once

#include <cstdint>
#include <memory>

#include "core/memory.hpp"

namespace vh::test {

class TestMemory {
 public:
  explicit TestMemory(uint64_t size = kGuestMemorySize, const HostCallTable* calls = nullptr);
  ~TestMemory();
  TestMemory(const TestMemory&) = delete;
  TestMemory& operator=(const TestMemory&) = delete;

  const Memory& mem() const { return mem_; }
  uint8_t* raw(uint64_t offset = 0) const { return base_ + offset; }
  uint64_t size() const { return size_; }
  // Writes text at an offset and answers the offset.
  uint64_t put(uint64_t offset, const char* text) const;

 private:
  uint8_t* base_;
  uint64_t size_;
  Memory mem_;
};

// Runs f and answers the fault code it raised, 0 when it raised none.
template <typename F>
int fault_of(F&& f) {
  try {
    f();
  } catch (const Fault& fault) {
    return static_cast<int>(fault.code);
  }
  return 0;
}

}  // namespace vh::test
