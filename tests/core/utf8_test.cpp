#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

constexpr uint64_t kText = 64;

TEST(Utf8, WellFormedRanges) {
  TestMemory t(4096);
  const Memory& m = t.mem();
  struct Case {
    std::string bytes;
    uint64_t expected;
  } cases[] = {
      {"", 1},
      {"plain ASCII, with a \x7F", 1},
      {std::string("nul\0inside", 10), 1},
      {"\xC2\x80 \xDF\xBF", 1},
      {"\xC0\x80", 0},                  // overlong two-byte forms
      {"\xC1\xBF", 0},
      {"\xE0\x80\x80", 0},              // overlong three-byte form
      {"\xE0\xA0\x80", 1},
      {"\xED\xA0\x80", 0},              // a surrogate
      {"\xED\x9F\xBF", 1},              // U+D7FF
      {"\xEE\x80\x80\xEF\xBF\xBF", 1},
      {"\xF0\x8F\xBF\xBF", 0},          // overlong four-byte form
      {"\xF0\x90\x80\x80", 1},
      {"\xF4\x8F\xBF\xBF", 1},          // U+10FFFF
      {"\xF4\x90\x80\x80", 0},
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
      {"ab\xE2", 0},                    // cut off by the end of the range
      {"\xE2\x82", 0},
      {"\x80", 0},                      // a lone continuation byte
      {"\xE2\x28\xA1", 0},              // a bad further byte
      {"\xF0\x9F\x98\x80 ok \xE2\x82\xAC", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    m.copy_in(kText, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(utf8_is_well_formed(m, kText, c.bytes.size()), c.expected);
  }
}

TEST(Utf8, SequenceAtAndLeadLengths) {
  TestMemory t(4096);
  const Memory& m = t.mem();
  EXPECT_EQ(utf8_sequence_length(0x00), 1u);
  EXPECT_EQ(utf8_sequence_length(0x80), 0u);
  EXPECT_EQ(utf8_sequence_length(0xC1), 0u);
  EXPECT_EQ(utf8_sequence_length(0xC2), 2u);
  EXPECT_EQ(utf8_sequence_length(0xEF), 3u);
  EXPECT_EQ(utf8_sequence_length(0xF4), 4u);
  EXPECT_EQ(utf8_sequence_length(0xF5), 0u);
  m.copy_in(kText, "\xE2\x82\xAC", 3);
  EXPECT_EQ(utf8_valid_sequence_at(m, kText, 3), 3u);
  EXPECT_EQ(utf8_valid_sequence_at(m, kText, 2), 0u);
  EXPECT_EQ(utf8_valid_sequence_at(m, kText, 0), 0u);
  // A lead at the last byte of the memory whose sequence would not fit in
  // the range is answered 0 without reading behind it; a range that itself
  // runs past the memory is a bounds fault.
  m.store_u8(4095, 0xF0);
  EXPECT_EQ(utf8_valid_sequence_at(m, 4095, 1), 0u);
  EXPECT_EQ(test::fault_of([&] { utf8_valid_sequence_at(m, 4095, 4); }), 1);
  EXPECT_EQ(test::fault_of([&] { utf8_is_well_formed(m, 4095, 2); }), 1);
}

}  // namespace
}  // namespace vh
