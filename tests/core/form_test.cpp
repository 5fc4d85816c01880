/*
 * Tests reading fields out of URL-encoded form text: finding a key's raw value, percent-decoding
 * it and reading it as an unsigned number. read_field chains form_value_start and
 * form_value_length, which both set the found byte, with decode_form_component into kDst. The
 * first kCap+1 bytes at kDst hold '#' so that any write shows. Decoding reports 1 on success, 2
 * for a bad escape and 3 for no room or overlap, while percent_decode reports only 0 on failure.
 * form_value_as_u64 adds 0 for a missing key and 4 for a value that is not a number.
 */
#include "core/form.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

constexpr uint64_t kStatus = 0;
constexpr uint64_t kFound = 8;
constexpr uint64_t kText = 64;
constexpr uint64_t kKey = 1024;
constexpr uint64_t kDst = 2048;
constexpr uint64_t kCap = 64;

struct Field {
  uint8_t found;
  std::string raw;
  uint8_t status;      // of decode_form_component
  std::string decoded;
};

Field read_field(const TestMemory& t, const std::string& text, const std::string& key,
                 uint64_t cap) {
  const Memory& m = t.mem();
  std::memcpy(t.raw(kText), text.data(), text.size());
  std::memcpy(t.raw(kKey), key.data(), key.size());
  std::memset(t.raw(kDst), '#', kCap + 1);
  Field f{};
  uint64_t start = form_value_start(m, kText, text.size(), kKey, key.size(), kFound);
  f.found = m.load_u8(kFound);
  uint64_t len = form_value_length(m, kText, text.size(), kKey, key.size(), kFound);
  EXPECT_EQ(m.load_u8(kFound), f.found);
  // A missing key gives start 0, and find_form_pair then points one past the end of the text.
  if (!f.found) {
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(find_form_pair(m, kText, text.size(), kKey, key.size()), kText + text.size());
    return f;
  }
  f.raw.assign(reinterpret_cast<const char*>(t.raw(start)), len);
  uint64_t n = decode_form_component(m, start, len, kDst, cap, kStatus);
  f.status = m.load_u8(kStatus);
  f.decoded.assign(reinterpret_cast<const char*>(t.raw(kDst)), n);
  if (f.status != 1) {
    EXPECT_EQ(t.raw(kDst)[0], '#');  // nothing written
  }
  return f;
}

// Keys match the raw text exactly, case included, so "a%3D" finds its pair but "a=" does not. The
// first duplicate wins, a bare key gives an empty value and an empty key matches "=x". Only the
// first '=' splits, so "k=v=w" has the value "v=w".
TEST(FormFields, TableOfTextsKeysAndDecodedValues) {
  struct Case {
    std::string text, key;
    uint64_t cap;
    Field want;
  } cases[] = {
      {"a=1&b=2", "b", kCap, {1, "2", 1, "2"}},
      {"a=1&a=2", "a", kCap, {1, "1", 1, "1"}},
      {"&&a=1&", "a", kCap, {1, "1", 1, "1"}},
      {"a", "a", kCap, {1, "", 1, ""}},
      {"a&b=2", "b", kCap, {1, "2", 1, "2"}},
      {"A=1", "a", kCap, {0, "", 0, ""}},
      {"", "a", kCap, {0, "", 0, ""}},
      {"a%3D=1", "a%3D", kCap, {1, "1", 1, "1"}},
      {"a%3D=1", "a=", kCap, {0, "", 0, ""}},
      {"b=1&=x", "", kCap, {1, "x", 1, "x"}},
      {"k=v=w", "k", kCap, {1, "v=w", 1, "v=w"}},
      {"x=a+b%20c", "x", kCap, {1, "a+b%20c", 1, "a b c"}},
      {"x=100%25", "x", kCap, {1, "100%25", 1, "100%"}},
      {"x=%2B", "x", kCap, {1, "%2B", 1, "+"}},
      {"x=%e2%82%AC%00", "x", kCap, {1, "%e2%82%AC%00", 1, std::string("\xe2\x82\xac\0", 4)}},
      {"x=%zz", "x", kCap, {1, "%zz", 2, ""}},
      {"x=%4", "x", kCap, {1, "%4", 2, ""}},
      {"x=%4&y=1", "x", kCap, {1, "%4", 2, ""}},
      {"x=ab%", "x", kCap, {1, "ab%", 2, ""}},
      // Room: exactly the decoded length fits, one byte less does not.
      {"x=a%20b", "x", 3, {1, "a%20b", 1, "a b"}},
      {"x=a%20b", "x", 2, {1, "a%20b", 3, ""}},
      {"x=", "x", 0, {1, "", 1, ""}},
  };
  TestMemory t(4096);
  // A value stops at '&', so "x=%4&y=1" leaves the cut-off escape "%4" and fails with 2. "%00"
  // decodes to a real zero byte, counted in the decoded length of 4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " key " + c.key + " cap " + std::to_string(c.cap));
    Field f = read_field(t, c.text, c.key, c.cap);
    EXPECT_EQ(f.found, c.want.found);
    EXPECT_EQ(f.raw, c.want.raw);
    EXPECT_EQ(f.status, c.want.status);
    EXPECT_EQ(f.decoded, c.want.decoded);
  }
}

// The value is decoded before its digits are read, so "%34%32" is 42, while "4%202" decodes to "4
// 2" and gives 4. Leading zeros pass, and 2^64 or more gives 4. In "x%zz" the 'x' gives 4 before
// the bad escape is reached.
TEST(FormFields, TableOfNumberFields) {
  struct Case {
    std::string text, key;
    uint8_t status;
    uint64_t value;
  } cases[] = {
      {"n=42", "n", 1, 42},
      {"n=%34%32", "n", 1, 42},
      {"n=00042", "n", 1, 42},
      {"n=0", "n", 1, 0},
      {"m=1&n=7&n=8", "n", 1, 7},
      {"n=18446744073709551615", "n", 1, UINT64_MAX},
      {"n=18446744073709551616", "n", 4, 0},
      {"n=99999999999999999999", "n", 4, 0},
      {"m=1", "n", 0, 0},
      {"n", "n", 4, 0},
      {"n=", "n", 4, 0},
      {"n=+42", "n", 4, 0},
      {"n=-1", "n", 4, 0},
      {"n=4+2", "n", 4, 0},
      {"n=4%202", "n", 4, 0},
      {"n=1.5", "n", 4, 0},
      {"n=%3", "n", 2, 0},
      {"n=4%zz", "n", 2, 0},
      {"n=x%zz", "n", 4, 0},  // the first bad byte decides
  };
  TestMemory t(4096);
  const Memory& m = t.mem();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::memcpy(t.raw(kText), c.text.data(), c.text.size());
    std::memcpy(t.raw(kKey), c.key.data(), c.key.size());
    // The status starts at 9, so every case must overwrite it.
    m.store_u8(kStatus, 9);
    EXPECT_EQ(form_value_as_u64(m, kText, c.text.size(), kKey, c.key.size(), kStatus), c.value);
    EXPECT_EQ(m.load_u8(kStatus), c.status);
  }
}

TEST(FormFields, DecodersRefuseOverlapAndWriteAllOrNothing) {
  TestMemory t(4096);
  const Memory& m = t.mem();
  t.put(kDst + 10, "a+b%21");
  // The source lies inside the destination's capacity: refused, untouched.
  EXPECT_EQ(decode_form_component(m, kDst + 10, 6, kDst, 32, kStatus), 0u);
  EXPECT_EQ(m.load_u8(kStatus), 3);
  EXPECT_EQ(percent_decode(m, kDst + 10, 6, kDst, 32, true, kStatus), 0u);
  EXPECT_EQ(m.load_u8(kStatus), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.raw(kDst + 10)), 6), "a+b%21");
  EXPECT_EQ(t.raw(kDst)[0], 0);
  // Apart, with and without "+" as a space.
  EXPECT_EQ(percent_decode(m, kDst + 10, 6, kDst, 10, false, kStatus), 4u);
  EXPECT_EQ(m.load_u8(kStatus), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.raw(kDst)), 4), "a+b!");
  EXPECT_EQ(percent_decode(m, kDst + 10, 6, kDst, 10, true, kStatus), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.raw(kDst)), 4), "a b!");
  // Too little room or a bad escape writes nothing at all.
  std::memset(t.raw(kDst), '#', 10);
  t.put(kText, "abc%2");
  // "a+b%21" decodes to 4 bytes, one more than capacity 3.
  EXPECT_EQ(percent_decode(m, kDst + 10, 6, kDst, 3, true, kStatus), 0u);
  EXPECT_EQ(m.load_u8(kStatus), 0);
  EXPECT_EQ(percent_decode(m, kText, 5, kDst, 10, true, kStatus), 0u);
  EXPECT_EQ(m.load_u8(kStatus), 0);
  EXPECT_EQ(t.raw(kDst)[0], '#');
  // The length pass checks escapes without writing. The full "abc%2" fails with 2, while its first
  // 3 bytes "abc" measure 3.
  EXPECT_EQ(percent_decoded_length(m, kText, 5, kStatus), 0u);
  EXPECT_EQ(m.load_u8(kStatus), 2);
  EXPECT_EQ(percent_decoded_length(m, kText, 3, kStatus), 3u);
  EXPECT_EQ(m.load_u8(kStatus), 1);
}

}  // namespace
}  // namespace vh
