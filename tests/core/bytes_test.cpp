/*
 * Tests the byte-range helpers: searching for a byte or a subrange, reversing in place, ASCII
 * classes and case folding, and case-insensitive comparison. Searches return an index and set a
 * found byte at kFound. Ranges reaching outside the memory fault.
 */
#include "core/bytes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

constexpr uint64_t kFound = 0;
constexpr uint64_t kHay = 16;
constexpr uint64_t kNeedle = 512;

// A miss returns the searched length, 6 for 'z'. The found byte is preset to 7, so each call must
// rewrite it, and a zero-length search finds nothing.
TEST(Bytes, FindByte) {
  TestMemory t(1024);
  const Memory& m = t.mem();
  t.put(kHay, "abcabc");
  struct Case {
    uint64_t len;
    char byte;
    uint64_t index;
    uint8_t found;
  } cases[] = {{0, 'a', 0, 0}, {6, 'a', 0, 1}, {6, 'c', 2, 1}, {3, 'c', 2, 1}, {6, 'z', 6, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.len << " " << c.byte);
    m.store_u8(kFound, 7);
    EXPECT_EQ(bytes_find_byte(m, kHay, c.len, static_cast<uint8_t>(c.byte), kFound), c.index);
    EXPECT_EQ(m.load_u8(kFound), c.found);
  }
}

// An empty needle matches at 0, even in empty text. A miss returns the text length, such as 3 for
// a needle longer than "abc". "aab" checks that the search recovers from a partial match at 0 and
// finds "ab" at 1.
TEST(Bytes, FindSubrange) {
  TestMemory t(1024);
  const Memory& m = t.mem();
  struct Case {
    const char* hay;
    const char* needle;
    uint64_t index;
    uint8_t found;
  } cases[] = {
      {"abc", "abcd", 3, 0}, {"", "", 0, 1},       {"xyz", "", 0, 1},        {"abab", "ab", 0, 1},
      {"aab", "ab", 1, 1},   {"abcab", "cab", 2, 1}, {"abcab", "abd", 5, 0}, {"aXb", "ab", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hay << " / " << c.needle);
    t.put(kHay, c.hay);
    t.put(kNeedle, c.needle);
    EXPECT_EQ(bytes_find_subrange(m, kHay, std::string(c.hay).size(), kNeedle,
                                  std::string(c.needle).size(), kFound),
              c.index);
    EXPECT_EQ(m.load_u8(kFound), c.found);
  }
}

TEST(Bytes, ReverseInPlace) {
  TestMemory t(64);
  const Memory& m = t.mem();
  for (auto [in, out] : {std::pair{"", ""}, {"a", "a"}, {"ab", "ba"}, {"abcde", "edcba"}}) {
    // Dashes go down first so the byte right after each reversed range can be checked for change.
    t.put(0, "--------");
    t.put(0, in);
    uint64_t n = std::string(in).size();
    EXPECT_EQ(bytes_reverse(m, 0, n), n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.raw()), n), out);
    EXPECT_EQ(t.raw()[n], '-');  // nothing past the range is touched
  }
}

TEST(Bytes, AsciiClassesAndFolding) {
  for (int b = 0; b < 256; ++b) {
    uint8_t c = static_cast<uint8_t>(b);
    EXPECT_EQ(ascii_is_upper(c), b >= 'A' && b <= 'Z') << b;
    EXPECT_EQ(ascii_is_digit(c), b >= '0' && b <= '9') << b;
    EXPECT_EQ(ascii_to_lower(c), (b >= 'A' && b <= 'Z') ? b + 32 : b) << b;
  }
}

TEST(Bytes, EqualIgnoreCase) {
  TestMemory t(64);
  const Memory& m = t.mem();
  t.put(0, "Content-Length");
  t.put(32, "content-LENGTH");
  EXPECT_EQ(bytes_equal_ignore_case(m, 0, 14, 32, 14), 1);
  // The lengths 13 and 14 differ, so the ranges are unequal even though the shorter one is a
  // prefix of the longer.
  EXPECT_EQ(bytes_equal_ignore_case(m, 0, 13, 32, 14), 0);
  EXPECT_EQ(bytes_equal_ignore_case(m, 0, 0, 32, 0), 1);
  t.put(32, "@");  // 0x40 is not folded onto "`"
  t.put(0, "`");
  EXPECT_EQ(bytes_equal_ignore_case(m, 0, 1, 32, 1), 0);
}

TEST(Bytes, RangesOutsideTheMemoryFault) {
  TestMemory t(64);
  const Memory& m = t.mem();
  EXPECT_EQ(test::fault_of([&] { bytes_find_byte(m, 60, 8, 'a', 0); }), 1);
  EXPECT_EQ(test::fault_of([&] { bytes_find_byte(m, 0, 8, 'a', 64); }), 1);
  // A start near 2^64 plus a length of 2 would wrap past zero. The call faults instead.
  EXPECT_EQ(test::fault_of([&] { bytes_reverse(m, UINT64_MAX, 2); }), 1);
}

}  // namespace
}  // namespace vh
