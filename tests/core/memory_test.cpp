/*
 * Tests the bounds-checked Memory view over a TestMemory buffer: range checks that must not wrap,
 * little-endian word access, and the numbered faults that fault_of reports. The tests expect 1 for
 * an access outside the memory, 2 for division by zero, 3 for a host call with no host, and 4 for
 * exhausting the stack budget. Each test builds its own memory.
 */
#include "core/memory.hpp"

#include <gtest/gtest.h>

#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::fault_of;
using test::TestMemory;

TEST(Memory, RangesAreCheckedWithoutOverflow) {
  TestMemory t(4096);
  const Memory& m = t.mem();
  // Each case pairs an offset and length with whether the range fits in 4096 bytes; for rows such
  // as 1 + UINT64_MAX a plain sum would wrap to 0 and pass, so expecting false pins a check that
  // does not wrap.
  struct Case {
    uint64_t offset, length;
    bool inside;
  } cases[] = {
      {0, 0, true},           {0, 4096, true},           {4096, 0, true},
      {4095, 1, true},        {4095, 2, false},          {4097, 0, false},
      {1, UINT64_MAX, false}, {UINT64_MAX, 2, false},    {UINT64_MAX - 1, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    EXPECT_EQ(m.in_bounds(c.offset, c.length), c.inside);
    // bytes() must agree with in_bounds: a range accepted there raises no fault (0), a refused one
    // raises fault 1.
    EXPECT_EQ(fault_of([&] { m.bytes(c.offset, c.length); }), c.inside ? 0 : 1);
  }
}

TEST(Memory, WordsAreLittleEndianAndBoundsFaultAtTheEdge) {
  TestMemory t(64);
  const Memory& m = t.mem();
  m.store_u64(8, 0x0102030405060708ULL);
  EXPECT_EQ(t.raw()[8], 0x08);
  EXPECT_EQ(t.raw()[15], 0x01);
  EXPECT_EQ(m.load_u32(8), 0x05060708u);
  // -2 is stored as FE followed by seven FF bytes, filling offsets 56 to 63, which is why offset
  // 63 is expected to read 0xFF below.
  m.store_i64(56, -2);
  EXPECT_EQ(m.load_i64(56), -2);
  // Offset 57 plus 8 bytes ends at 65, one past the 64-byte memory; offset 64 with one byte is
  // likewise just outside.
  EXPECT_EQ(fault_of([&] { m.load_u64(57); }), 1);
  EXPECT_EQ(fault_of([&] { m.store_u8(64, 0); }), 1);
  // A refused store leaves the memory as it was.
  EXPECT_EQ(t.raw()[63], 0xFF);
}

TEST(Memory, DivisionByZeroIsFaultTwo) {
  EXPECT_EQ(checked_div(10, 3), 3u);
  EXPECT_EQ(checked_mod(10, 3), 1u);
  EXPECT_EQ(fault_of([] { checked_div(1, 0); }), 2);
  EXPECT_EQ(fault_of([] { checked_mod(1, 0); }), 2);
}

TEST(Memory, HostCallsWithoutAHostAreChannelFaultsAndRangesStillChecked) {
  TestMemory t(64);
  EXPECT_EQ(fault_of([&] { t.mem().host_write(0, 0, 1); }), 3);
  // With no host, a range running past the memory (60 + 8 > 64) still reports fault 1 rather than
  // 3.
  EXPECT_EQ(fault_of([&] { t.mem().host_write(0, 60, 8); }), 1);
}

// Recurses until the stack check stops it (the depth cap only keeps a broken
// check from overflowing the real stack).
[[gnu::noinline]] int descend(const Memory& m, int depth) {
  m.check_stack();
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth > 100'000) return 0;
  return descend(m, depth + 1) + frame[0];
}

TEST(Memory, ExhaustingTheStackBudgetIsFaultFour) {
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uint8_t block[16] = {};
  // The stack limit lies 256 KiB below this frame, so descend, with a 1 KiB array per frame,
  // should trip check_stack after a few hundred calls.
  Memory m(block, sizeof block, nullptr, here - 256 * 1024);
  EXPECT_EQ(fault_of([&] { descend(m, 0); }), 4);
}

}  // namespace
}  // namespace vh
