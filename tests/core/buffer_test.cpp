/*
 * Tests the byte buffer, a record at kBuf that points into a data area, with each call reporting
 * through the status byte at kOk. buffer_init takes a start and an end, buffer_init_with_capacity
 * takes a size, and both clear the area. buffer_append and buffer_push_byte return the buffer's
 * length afterwards and either fit whole or change nothing. The cases cover capacity edges,
 * integer and little-endian writes, the digit helpers and faults.
 */
#include "core/buffer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

constexpr uint64_t kBuf = 0;
constexpr uint64_t kOk = 24;
constexpr uint64_t kArea = 64;
constexpr uint64_t kSrc = 512;

// Reads the buffer through its own data pointer and length, so the result is exactly what the
// record says it holds.
std::string contents(const TestMemory& t) {
  const Memory& m = t.mem();
  return std::string(reinterpret_cast<char*>(t.raw(buffer_data(m, kBuf))), buffer_length(m, kBuf));
}

TEST(ByteBuffer, InitZeroFillsAndEmptyRangesHaveNoCapacity) {
  TestMemory t(1024);
  const Memory& m = t.mem();
  std::memset(t.raw(kArea), 0xAA, 32);
  buffer_init(m, kBuf, kArea, kArea + 16);
  EXPECT_EQ(buffer_capacity(m, kBuf), 16u);
  EXPECT_EQ(t.raw(kArea)[15], 0);
  EXPECT_EQ(t.raw(kArea)[16], 0xAA);  // only the area is cleared
  // An end equal to or below the start gives capacity 0, not a wrapped huge size. A one-byte
  // append then fails, and a zero-byte append still succeeds and sets the status back to 1.
  for (uint64_t end : {kArea, kArea - 1}) {
    buffer_init(m, kBuf, kArea, end);
    EXPECT_EQ(buffer_capacity(m, kBuf), 0u);
    buffer_append(m, kBuf, kSrc, 1, kOk);
    EXPECT_EQ(m.load_u8(kOk), 0);
    buffer_append(m, kBuf, kSrc, 0, kOk);
    EXPECT_EQ(m.load_u8(kOk), 1);
  }
}

TEST(ByteBuffer, AppendsAreAllOrNothing) {
  TestMemory t(1024);
  const Memory& m = t.mem();
  t.put(kSrc, "hello world");
  buffer_init_with_capacity(m, kBuf, kArea, 8);
  EXPECT_EQ(buffer_append(m, kBuf, kSrc, 5, kOk), 5u);
  EXPECT_EQ(m.load_u8(kOk), 1);
  EXPECT_EQ(buffer_append(m, kBuf, kSrc, 4, kOk), 5u);  // 4 > 3 remaining
  EXPECT_EQ(m.load_u8(kOk), 0);
  EXPECT_EQ(contents(t), "hello");
  // With 5 of 8 bytes used, 3 more fit and 4 do not. A "no" also clears the status.
  EXPECT_EQ(buffer_has_room(m, kBuf, 3, kOk), 1u);
  EXPECT_EQ(buffer_has_room(m, kBuf, 4, kOk), 0u);
  EXPECT_EQ(m.load_u8(kOk), 0);
  EXPECT_EQ(buffer_append(m, kBuf, kSrc + 5, 3, kOk), 8u);  // exactly the rest
  EXPECT_EQ(buffer_remaining(m, kBuf), 0u);
  EXPECT_EQ(buffer_push_byte(m, kBuf, '!', kOk), 8u);
  EXPECT_EQ(m.load_u8(kOk), 0);
  EXPECT_EQ(contents(t), "hello wo");
  // Roll back to a mark.
  buffer_set_length(m, kBuf, 2);
  // Shrinking the length keeps the capacity, so the push lands at offset 2 over the old 'l'.
  EXPECT_EQ(buffer_push_byte(m, kBuf, '!', kOk), 3u);
  EXPECT_EQ(contents(t), "he!");
}

TEST(ByteBuffer, AppendFromItsOwnContentIsOverlapSafe) {
  TestMemory t(1024);
  const Memory& m = t.mem();
  t.put(kSrc, "abcdef");
  buffer_init_with_capacity(m, kBuf, kArea, 32);
  buffer_append(m, kBuf, kSrc, 6, kOk);
  // The source is bytes 1 to 4 of the buffer's own area, read while the buffer writes at offsets 6
  // to 9 of that same area.
  buffer_append(m, kBuf, kArea + 1, 4, kOk);
  EXPECT_EQ(contents(t), "abcdefbcde");
}

TEST(ByteBuffer, AppendInt) {
  TestMemory t(1024);
  const Memory& m = t.mem();
  struct Case {
    int64_t value;
    uint64_t base;
    const char* text;  // nullptr: refused
  } cases[] = {
      {0, 10, "0"},
      {-1, 10, "-1"},
      {1234567890, 10, "1234567890"},
      {INT64_MAX, 10, "9223372036854775807"},
      {INT64_MIN, 10, "-9223372036854775808"},
      {-1, 16, "ffffffffffffffff"},
      {255, 16, "ff"},
      {0, 16, "0"},
      {8, 8, nullptr},
      {8, 0, nullptr},
  };
  // Each case starts from a freshly cleared 32-byte buffer, so a refused base leaves the contents
  // empty. In base 16 a negative value is written as its 64-bit two's complement with no sign, so
  // -1 gives sixteen 'f's.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " base " << c.base);
    buffer_init_with_capacity(m, kBuf, kArea, 32);
    buffer_append_int(m, kBuf, c.value, c.base, kOk);
    EXPECT_EQ(m.load_u8(kOk), c.text ? 1 : 0);
    EXPECT_EQ(contents(t), c.text ? c.text : "");
  }
}

// INT64_MIN needs 20 bytes, the sign plus 19 digits, so capacity 19 refuses it. With capacity 3,
// -123 needs 4 and is refused, while -12 fits exactly.
TEST(ByteBuffer, AppendIntNeedsRoomForSignAndEveryDigit) {
  TestMemory t(1024);
  const Memory& m = t.mem();
  buffer_init_with_capacity(m, kBuf, kArea, 19);
  buffer_append_int(m, kBuf, INT64_MIN, 10, kOk);
  EXPECT_EQ(m.load_u8(kOk), 0);
  EXPECT_EQ(buffer_length(m, kBuf), 0u);
  EXPECT_EQ(t.raw(kArea)[0], 0);  // not even the sign
  buffer_init_with_capacity(m, kBuf, kArea, 3);
  buffer_append_int(m, kBuf, -123, 10, kOk);
  EXPECT_EQ(m.load_u8(kOk), 0);
  buffer_append_int(m, kBuf, -12, 10, kOk);
  EXPECT_EQ(contents(t), "-12");
}

// buffer_append sets its status both ways, but buffer_append_le only clears it, so one refusal
// keeps the status at 0 through later successes. The low n bytes go out lowest first, so
// 0x6867666564636261 writes "abcdefgh". buffer_append_le returns the byte count, not the length.
TEST(ByteBuffer, AppendLeClearsItsStatusOnlyAndKeepsItCleared) {
  TestMemory t(1024);
  const Memory& m = t.mem();
  buffer_init_with_capacity(m, kBuf, kArea, 10);
  m.store_u8(kOk, 1);
  EXPECT_EQ(buffer_append_le(m, kBuf, 0x6867666564636261ULL, 8, kOk), 8u);
  EXPECT_EQ(m.load_u8(kOk), 1);
  EXPECT_EQ(buffer_append_le(m, kBuf, 0x6a69ULL, 8, kOk), 8u);  // refused: 2 left
  EXPECT_EQ(m.load_u8(kOk), 0);
  EXPECT_EQ(buffer_append_le(m, kBuf, 0x6a69ULL, 2, kOk), 2u);  // succeeds, status stays 0
  EXPECT_EQ(m.load_u8(kOk), 0);
  EXPECT_EQ(contents(t), "abcdefghij");
  m.store_u8(kOk + 1, 0xFF);
  // The results match a bitwise AND with the stored 0xFF: 0xFF & 1 is 1 and 0xFF & 0x100 is 0.
  EXPECT_EQ(ok_flag_and(m, kOk + 1, 1), 1);
  EXPECT_EQ(ok_flag_and(m, kOk + 1, 0x100), 0);
}

TEST(ByteBuffer, DigitHelpers) {
  EXPECT_EQ(abs_i64(-5), 5u);
  // The magnitude of INT64_MIN is 2^63, which fits only as an unsigned value.
  EXPECT_EQ(abs_i64(INT64_MIN), 9223372036854775808ULL);
  EXPECT_EQ(count_digits(0, 10), 1u);
  EXPECT_EQ(count_digits(9, 10), 1u);
  EXPECT_EQ(count_digits(10, 10), 2u);
  EXPECT_EQ(count_digits(UINT64_MAX, 10), 20u);
  EXPECT_EQ(count_digits(UINT64_MAX, 16), 16u);
  EXPECT_EQ(hex_digit_lower(9), '9');
  EXPECT_EQ(hex_digit_lower(15), 'f');
}

// With 64 bytes of memory, a record at 48 does not fit and a status at 64 is one past the end. A
// 64-byte area from 32 would end at 96.
TEST(ByteBuffer, RecordOrStatusOutsideTheMemoryFaults) {
  TestMemory t(64);
  const Memory& m = t.mem();
  EXPECT_EQ(test::fault_of([&] { buffer_init_with_capacity(m, 48, 0, 8); }), 1);
  buffer_init_with_capacity(m, kBuf, 32, 8);
  EXPECT_EQ(test::fault_of([&] { buffer_push_byte(m, kBuf, 'x', 64); }), 1);
  EXPECT_EQ(test::fault_of([&] { buffer_init_with_capacity(m, kBuf, 32, 64); }), 1);
}

}  // namespace
}  // namespace vh
