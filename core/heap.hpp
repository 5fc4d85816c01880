// A small first-fit allocator over one caller-given region of the working
// memory. Its bookkeeping lives entirely inside the region: the region is
// tiled by blocks laid end to end, each starting with a 24-byte header of
// three little-endian words (size of the whole block, in-use flag, size of the
// block before it). Callers hold payload addresses (block + 24), never header
// addresses. The heap descriptor, owned by the caller, is two words: the
// region's start and size.
//
// Every operation reports through a status byte (1 ok, 0 failed); on failure
// nothing in the heap changes and the result is 0 (heap_init answers the
// descriptor's address either way). Nothing here faults on a refused request.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

inline constexpr uint64_t kHeapDescriptorSize = 16;
inline constexpr uint64_t kHeapGranularity = 8;
inline constexpr uint64_t kHeapHeaderSize = 24;
inline constexpr uint64_t kHeapMinBlockSize = 32;

// A typed view over a heap descriptor.
class HeapView {
 public:
  HeapView(const Memory& m, uint64_t descriptor) : m_(m), at_(descriptor) {
    m_.bytes(at_, kHeapDescriptorSize);
  }
  uint64_t start() const { return m_.load_u64(at_); }
  uint64_t size() const { return m_.load_u64(at_ + 8); }
  uint64_t end() const { return start() + size(); }
  void set(uint64_t start, uint64_t size) const {
    m_.store_u64(at_, start);
    m_.store_u64(at_ + 8, size);
  }

 private:
  const Memory& m_;
  uint64_t at_;
};

// A typed view over one block's header.
class HeapBlockView {
 public:
  HeapBlockView(const Memory& m, uint64_t block) : m_(m), at_(block) {
    m_.bytes(at_, kHeapHeaderSize);
  }
  uint64_t address() const { return at_; }
  uint64_t payload() const { return at_ + kHeapHeaderSize; }
  uint64_t size() const { return m_.load_u64(at_); }
  bool in_use() const { return m_.load_u64(at_ + 8) != 0; }
  uint64_t prev_size() const { return m_.load_u64(at_ + 16); }
  void set_size(uint64_t v) const { m_.store_u64(at_, v); }
  void set_in_use(bool v) const { m_.store_u64(at_ + 8, v ? 1 : 0); }
  void set_prev_size(uint64_t v) const { m_.store_u64(at_ + 16, v); }

 private:
  const Memory& m_;
  uint64_t at_;
};

// Sets up a heap over [start, start + size): one free block over the whole
// region. Refused when the descriptor, start or size is not a multiple of 8 or
// the size is under 32. A region outside the working memory is a bounds fault.
uint64_t heap_init(const Memory& m, uint64_t heap, uint64_t start, uint64_t size,
                   uint64_t status);
// Payload of at least n bytes (up to 31 more), or 0.
uint64_t heap_alloc(const Memory& m, uint64_t heap, uint64_t n, uint64_t status);
// As heap_alloc, with the whole payload zero-filled.
uint64_t heap_alloc_zeroed(const Memory& m, uint64_t heap, uint64_t n, uint64_t status);
// Releases a live payload; answers its capacity before merging, or 0.
uint64_t heap_free(const Memory& m, uint64_t heap, uint64_t payload, uint64_t status);
// Moves a live payload to a new block of n bytes (always a new place), keeping
// the smaller of n and the old capacity; the old block is kept when no new
// block can be had.
uint64_t heap_realloc(const Memory& m, uint64_t heap, uint64_t payload, uint64_t n,
                      uint64_t status);
// True when payload is the payload address of a block in use.
bool heap_is_live(const Memory& m, uint64_t heap, uint64_t payload);

}  // namespace vh
