#include "core/heap.hpp"

namespace vh {

namespace {

// The block after this one, or the region's end.
uint64_t next_block(const HeapBlockView& b) { return b.address() + b.size(); }

// A header the heap's own invariants forbid (too small, or running past the
// end) ends every walk, so a payload overrun by a caller cannot make a walk
// loop or leave the region.
bool block_fits(const HeapBlockView& b, uint64_t end) {
  return b.size() >= kHeapMinBlockSize && b.size() <= end - b.address();
}

// Points the block at `at` (when inside the region) back at a predecessor of
// the given size.
void set_prev_of(const Memory& m, uint64_t at, uint64_t end, uint64_t size) {
  if (at < end) HeapBlockView(m, at).set_prev_size(size);
}

uint64_t fail(const Memory& m, uint64_t status) {
  m.store_u8(status, 0);
  return 0;
}

}  // namespace

uint64_t heap_init(const Memory& m, uint64_t heap, uint64_t start, uint64_t size,
                   uint64_t status) {
  m.bytes(status, 1);
  if (heap % kHeapGranularity != 0 || start % kHeapGranularity != 0 ||
      size % kHeapGranularity != 0 || size < kHeapMinBlockSize) {
    m.store_u8(status, 0);
    return heap;
  }
  m.bytes(start, size);
  HeapView h(m, heap);
  h.set(start, size);
  HeapBlockView first(m, start);
  first.set_size(size);
  first.set_in_use(false);
  first.set_prev_size(0);
  m.store_u8(status, 1);
  return heap;
}

uint64_t heap_alloc(const Memory& m, uint64_t heap, uint64_t n, uint64_t status) {
  m.bytes(status, 1);
  HeapView h(m, heap);
  const uint64_t end = h.end();
  if (n == 0 || n > h.size()) return fail(m, status);
  const uint64_t needed = round_up8(n) + kHeapHeaderSize;

  for (uint64_t at = h.start(); at < end;) {
    HeapBlockView b(m, at);
    if (!block_fits(b, end)) break;
    if (!b.in_use() && b.size() >= needed) {
      const uint64_t rest = b.size() - needed;
      if (rest >= kHeapMinBlockSize) {
        b.set_size(needed);
        HeapBlockView tail(m, at + needed);
        tail.set_size(rest);
        tail.set_in_use(false);
        tail.set_prev_size(needed);
        set_prev_of(m, next_block(tail), end, rest);
      }
      b.set_in_use(true);
      m.store_u8(status, 1);
      return b.payload();
    }
    at = next_block(b);
  }
  return fail(m, status);
}

uint64_t heap_alloc_zeroed(const Memory& m, uint64_t heap, uint64_t n, uint64_t status) {
  uint64_t payload = heap_alloc(m, heap, n, status);
  if (payload != 0) {
    HeapBlockView b(m, payload - kHeapHeaderSize);
    m.fill(payload, b.size() - kHeapHeaderSize, 0);
  }
  return payload;
}

bool heap_is_live(const Memory& m, uint64_t heap, uint64_t payload) {
  HeapView h(m, heap);
  const uint64_t start = h.start(), end = h.end();
  if (payload < start + kHeapHeaderSize || payload >= end) return false;
  const uint64_t block = payload - kHeapHeaderSize;
  for (uint64_t at = start; at <= block;) {
    HeapBlockView b(m, at);
    if (!block_fits(b, end)) return false;
    if (at == block) return b.in_use();
    at = next_block(b);
  }
  return false;
}

uint64_t heap_free(const Memory& m, uint64_t heap, uint64_t payload, uint64_t status) {
  m.bytes(status, 1);
  if (!heap_is_live(m, heap, payload)) return fail(m, status);
  HeapView h(m, heap);
  const uint64_t end = h.end();
  HeapBlockView b(m, payload - kHeapHeaderSize);
  const uint64_t released = b.size() - kHeapHeaderSize;
  b.set_in_use(false);

  const uint64_t after = next_block(b);
  if (after < end) {
    HeapBlockView next(m, after);
    if (!next.in_use()) {
      b.set_size(b.size() + next.size());
      set_prev_of(m, next_block(b), end, b.size());
    }
  }
  if (b.prev_size() != 0 && b.prev_size() <= b.address() - h.start()) {
    HeapBlockView prev(m, b.address() - b.prev_size());
    if (!prev.in_use()) {
      prev.set_size(prev.size() + b.size());
      set_prev_of(m, next_block(prev), end, prev.size());
    }
  }
  m.store_u8(status, 1);
  return released;
}

uint64_t heap_realloc(const Memory& m, uint64_t heap, uint64_t payload, uint64_t n,
                      uint64_t status) {
  m.bytes(status, 1);
  if (!heap_is_live(m, heap, payload)) return fail(m, status);
  // The new block is taken while the old one is still in use, so the two
  // never overlap and a failure leaves the old one as it was.
  const uint64_t moved = heap_alloc(m, heap, n, status);
  if (moved == 0) return 0;
  const uint64_t old_capacity = HeapBlockView(m, payload - kHeapHeaderSize).size() - kHeapHeaderSize;
  m.move(moved, payload, n < old_capacity ? n : old_capacity);
  heap_free(m, heap, payload, status);
  m.store_u8(status, 1);
  return moved;
}

}  // namespace vh
