/*
 * Tests a heap allocator kept inside simulated memory. heap_init writes a header at kHeap and
 * tiles a region into blocks, and the alloc, free, realloc and zeroed-alloc calls return payload
 * offsets and set a status byte to 1 or 0. blocks() walks the tiling through HeapBlockView, checks
 * each block's prev_size, and summarises the blocks as "size/used" or "size/free". The figures
 * follow one rule: a request is rounded up to 8 and 24 is added, so 1 → 32, 10 → 40 and 100 → 128.
 * Payloads start 24 bytes into their block, and an excess under 32 bytes is not split off.
 */
#include "core/heap.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

// The heap header, the status byte and the region's start, with the region spanning 200,000 bytes.
constexpr uint64_t kHeap = 0;
constexpr uint64_t kStatus = 16;
constexpr uint64_t kRegion = 64;
constexpr uint64_t kRegionSize = 200'000;

// The heap's blocks as "size/in_use" from start to end, with the tiling and
// prev_size invariants checked on the way.
std::vector<std::string> blocks(const Memory& m) {
  HeapView h(m, kHeap);
  std::vector<std::string> out;
  uint64_t prev = 0;
  for (uint64_t at = h.start(); at < h.end();) {
    HeapBlockView b(m, at);
    EXPECT_EQ(b.prev_size(), prev) << "at " << at;
    out.push_back(std::to_string(b.size()) + (b.in_use() ? "/used" : "/free"));
    // Stops on a block smaller than the minimum, so a corrupt size cannot make the walk loop
    // forever.
    if (b.size() < kHeapMinBlockSize) break;
    prev = b.size();
    at += b.size();
    EXPECT_LE(at, h.end());
  }
  return out;
}

using Blocks = std::vector<std::string>;

TEST(Heap, InitRefusesMisalignedOrTinyRegionsAndWritesNothing) {
  TestMemory t(kRegion + kRegionSize);
  const Memory& m = t.mem();
  struct Case {
    uint64_t heap, start, size;
    uint8_t ok;
  } cases[] = {
      {kHeap, kRegion, 24, 0},     {kHeap, kRegion + 4, 64, 0}, {kHeap, kRegion, 36, 0},
      {kHeap + 8 + 1, kRegion, 64, 0}, {kHeap, kRegion, 32, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.heap << " " << c.start << " " << c.size);
    // Clears the header and the region's start before each case, so the check that a refusal
    // writes nothing sees zeros.
    std::memset(t.raw(), 0, kRegion + 64);
    // heap_init returns the heap address whether or not it succeeds; only the status byte tells
    // the two apart.
    EXPECT_EQ(heap_init(m, c.heap, c.start, c.size, kStatus), c.heap);
    EXPECT_EQ(m.load_u8(kStatus), c.ok);
    if (!c.ok) {
      EXPECT_EQ(m.load_u64(kHeap), 0u);
      EXPECT_EQ(m.load_u64(kRegion), 0u);
    }
  }
  // After the loop only the last, accepted case is in place: a single 32-byte block.
  EXPECT_EQ(blocks(m), (Blocks{"32/free"}));
  // 8 bytes need 8 + 24 = 32, which exactly fills the block.
  EXPECT_EQ(heap_alloc(m, kHeap, 8, kStatus), kRegion + 24);
  EXPECT_EQ(heap_alloc(m, kHeap, 1, kStatus), 0u);  // the one block is taken
  EXPECT_EQ(m.load_u8(kStatus), 0);
  // A region that leaves the working memory is an access outside it.
  EXPECT_EQ(test::fault_of([&] { heap_init(m, kHeap, kRegion, kRegionSize + 8, kStatus); }), 1);
}

TEST(Heap, AllocationSplitsFirstFitAndRefusesWhatCannotBeHad) {
  TestMemory t(kRegion + kRegionSize);
  const Memory& m = t.mem();
  heap_init(m, kHeap, kRegion, kRegionSize, kStatus);
  EXPECT_EQ(heap_alloc(m, kHeap, 1, kStatus), kRegion + 24);
  EXPECT_EQ(m.load_u8(kStatus), 1);
  EXPECT_EQ(blocks(m), (Blocks{"32/used", "199968/free"}));

  // Zero is refused, and so is the full region size, since the 24 bytes of overhead no longer fit.
  for (uint64_t n : {uint64_t{0}, kRegionSize + 1, kRegionSize}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(heap_alloc(m, kHeap, n, kStatus), 0u);
    EXPECT_EQ(m.load_u8(kStatus), 0);
  }
  EXPECT_EQ(blocks(m), (Blocks{"32/used", "199968/free"}));

  // An excess under 32 bytes is handed out whole: 199,968 - (199,912 + 24) = 32
  // would split, so ask for 8 bytes more.
  uint64_t big = heap_alloc(m, kHeap, 199'920, kStatus);
  // The payload sits 24 bytes into the block that follows the first 32-byte one.
  EXPECT_EQ(big, kRegion + 32 + 24);
  EXPECT_EQ(blocks(m), (Blocks{"32/used", "199968/used"}));
}

TEST(Heap, FreeCoalescesWithBothNeighbours) {
  TestMemory t(kRegion + kRegionSize);
  const Memory& m = t.mem();
  heap_init(m, kHeap, kRegion, kRegionSize, kStatus);
  // The returned payload sizes are the block size minus 24, e.g. 128 - 24 = 104 when b is freed.
  uint64_t a = heap_alloc(m, kHeap, 10, kStatus);   // block of 40
  uint64_t b = heap_alloc(m, kHeap, 100, kStatus);  // block of 128
  uint64_t c = heap_alloc(m, kHeap, 1, kStatus);    // block of 32
  EXPECT_EQ(blocks(m), (Blocks{"40/used", "128/used", "32/used", "199800/free"}));

  EXPECT_EQ(heap_free(m, kHeap, b, kStatus), 104u);
  EXPECT_EQ(m.load_u8(kStatus), 1);
  EXPECT_EQ(blocks(m), (Blocks{"40/used", "128/free", "32/used", "199800/free"}));
  EXPECT_EQ(heap_free(m, kHeap, a, kStatus), 16u);
  // Freeing a merges it with the free block after it: 40 + 128 = 168.
  EXPECT_EQ(blocks(m), (Blocks{"168/free", "32/used", "199800/free"}));

  // Refused: an address inside a payload, a header, a freed payload, outside.
  for (uint64_t bad : {c + 8, c - 24, a, b, kRegion + kRegionSize, uint64_t{8}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(heap_free(m, kHeap, bad, kStatus), 0u);
    EXPECT_EQ(m.load_u8(kStatus), 0);
  }
  EXPECT_EQ(blocks(m), (Blocks{"168/free", "32/used", "199800/free"}));

  EXPECT_EQ(heap_free(m, kHeap, c, kStatus), 8u);
  // Freeing c merges both neighbours: 168 + 32 + 199,800 = 200,000.
  EXPECT_EQ(blocks(m), (Blocks{"200000/free"}));

  // The merged space is reused first fit.
  EXPECT_EQ(heap_alloc(m, kHeap, 150, kStatus), kRegion + 24);
}

TEST(Heap, ZeroedAllocationClearsTheWholePayload) {
  TestMemory t(kRegion + kRegionSize);
  const Memory& m = t.mem();
  heap_init(m, kHeap, kRegion, 256, kStatus);
  // 200 needs 224 bytes, leaving 32, which splits off. Freeing the block merges it back to 256.
  uint64_t p = heap_alloc(m, kHeap, 200, kStatus);
  std::memset(t.raw(p), 0xEE, 200);
  heap_free(m, kHeap, p, kStatus);
  // 210 rounds to 216 + 24 = 240, 16 short of the region: handed out whole.
  uint64_t z = heap_alloc_zeroed(m, kHeap, 210, kStatus);
  ASSERT_EQ(z, p);
  EXPECT_EQ(blocks(m), (Blocks{"256/used"}));
  // All 232 payload bytes of the 256-byte block are cleared, not just the 210 asked for.
  for (uint64_t i = 0; i < 232; ++i) ASSERT_EQ(t.raw(z)[i], 0) << i;
}

TEST(Heap, ReallocAlwaysMovesAndKeepsTheOldBlockOnFailure) {
  TestMemory t(kRegion + kRegionSize);
  const Memory& m = t.mem();
  heap_init(m, kHeap, kRegion, 512, kStatus);
  uint64_t p = heap_alloc(m, kHeap, 64, kStatus);
  for (int i = 0; i < 64; ++i) t.raw(p)[i] = static_cast<uint8_t>(i + 1);

  // 16 needs 40 bytes, taken after p's 88-byte block; p is then freed, leaving 88 free, 40 used
  // and 384 free.
  uint64_t q = heap_realloc(m, kHeap, p, 16, kStatus);
  EXPECT_EQ(m.load_u8(kStatus), 1);
  EXPECT_NE(q, p);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t.raw(q)[i], i + 1);
  EXPECT_FALSE(heap_is_live(m, kHeap, p));
  EXPECT_EQ(blocks(m), (Blocks{"88/free", "40/used", "384/free"}));

  // 480 needs 504 bytes, and no free block is that large. q stays live with its bytes.
  EXPECT_EQ(heap_realloc(m, kHeap, q, 480, kStatus), 0u);
  EXPECT_EQ(m.load_u8(kStatus), 0);
  EXPECT_TRUE(heap_is_live(m, kHeap, q));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t.raw(q)[i], i + 1);
  EXPECT_EQ(blocks(m), (Blocks{"88/free", "40/used", "384/free"}));

  EXPECT_EQ(heap_realloc(m, kHeap, p, 8, kStatus), 0u);  // no longer live
  EXPECT_EQ(m.load_u8(kStatus), 0);
}

}  // namespace
}  // namespace vh
