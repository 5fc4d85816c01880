#include "support/test_memory.hpp"

#include <cstdlib>
#include <cstring>

namespace vh::test {

namespace {
uint8_t* allocate(uint64_t size) {
  // calloc hands back zero pages lazily, so a full-size memory costs little.
  return static_cast<uint8_t*>(std::calloc(1, size));
}
}  // namespace

TestMemory::TestMemory(uint64_t size, const HostCallTable* calls)
    : base_(allocate(size)), size_(size), mem_(base_, size, calls) {}

TestMemory::~TestMemory() { std::free(base_); }

uint64_t TestMemory::put(uint64_t offset, const char* text) const {
  std::memcpy(base_ + offset, text, std::strlen(text));
  return offset;
}

}  // namespace vh::test
