/*
 * Tests parsing a Cookie header into name and value records, finding a cookie by name, and
 * refusing a pairs array that overlaps the header. parse copies the header to kText and parses
 * into up to kCapacity records at kPairs, with the status byte right after them. It then rebuilds
 * each stored pair as "name=value". Status 1 means parsed. The table shows 2 for bad syntax, 3 for
 * too many pairs and 5 for control characters, and each refusal yields no pairs.
 */
#include "core/cookie.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

constexpr uint64_t kPairs = 0;
constexpr uint64_t kCapacity = 24;
constexpr uint64_t kStatus = kPairs + kCapacity * kCookiePairRecordSize;
constexpr uint64_t kText = 4096;

// many_cookies(3) gives "c0=v; c1=v; c2=v", and the tail follows the last pair.
std::string many_cookies(int n, const char* tail = "") {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "; c" : "c") + std::to_string(i) + "=v";
  return s + tail;
}

struct Parsed {
  uint8_t status;
  std::vector<std::string> pairs;  // "name=value" as stored
};

Parsed parse(const TestMemory& t, const std::string& header) {
  const Memory& m = t.mem();
  std::memcpy(t.raw(kText), header.data(), header.size());
  uint64_t count = parse_cookie_header(m, kText, header.size(), kPairs, kCapacity, kStatus);
  Parsed p{m.load_u8(kStatus), {}};
  for (uint64_t i = 0; i < count; ++i) {
    auto text = [&](uint64_t at, uint64_t len) {
      return std::string(reinterpret_cast<const char*>(t.raw(at)), len);
    };
    p.pairs.push_back(text(cookie_name_ptr(m, kPairs, i), cookie_name_len(m, kPairs, i)) + "=" +
                      text(cookie_value_ptr(m, kPairs, i), cookie_value_len(m, kPairs, i)));
  }
  return p;
}

// Spaces around names, values and separators are dropped, while quotes around a value are stored
// with it. "a=\xc3\xa9" gives 2, but adding 0x1f gives 5, so the control scan covers the whole
// header before the octet checks.
TEST(CookieHeader, TableOfHeadersAndResults) {
  struct Case {
    std::string header;
    uint8_t status;
    std::vector<std::string> pairs;
  } cases[] = {
      {"a=1; b=2", 1, {"a=1", "b=2"}},
      {"  sid = abc ;csrf=x  ", 1, {"sid=abc", "csrf=x"}},
      {"a=\"q r\"", 2, {}},  // a space is no cookie-octet, quoted or not
      {"a=\"qr\"", 1, {"a=\"qr\""}},
      {"a=", 1, {"a="}},
      {"a=b=c", 1, {"a=b=c"}},
      {"x!#$%&'*+-.^_`|~=1", 1, {"x!#$%&'*+-.^_`|~=1"}},
      // Empty pieces.
      {"", 2, {}},
      {"a=1;", 2, {}},
      {"a=1; ", 2, {}},
      {"a=1;;b=2", 2, {}},
      // Control characters, tab included, before any other test.
      {"a=1;\tb=2", 5, {}},
      {"a=1\x01", 5, {}},
      {"a=\x7f", 5, {}},
      {"a=\xc3\xa9\x1f", 5, {}},
      {std::string("a=1\0", 4), 5, {}},
      {"a=\xc3\xa9", 2, {}},
      // Names.
      {"a b=1", 2, {}},
      {"=1", 2, {}},
      {"a/b=1", 2, {}},
      {"a:b=1", 2, {}},
      {"novalue", 2, {}},
      // Values.
      {"a=\"", 2, {}},
      {"a=x,y", 2, {}},
      {"a=x\\y", 2, {}},
      {"a=x;y", 2, {}},
      {"a=x y", 2, {}},
      // Capacity: the checks of a pair come before the capacity test.
      {many_cookies(24), 1, {}},
      {many_cookies(25), 3, {}},
      {many_cookies(24, "; bad"), 2, {}},
  };
  TestMemory t(64 * 1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Parsed p = parse(t, c.header);
    EXPECT_EQ(p.status, c.status);
    // The 24-pair header is too long to list in the table, so its pairs are checked by count and
    // by the last pair.
    if (c.header.rfind("c0=v", 0) == 0 && c.status == 1) {
      ASSERT_EQ(p.pairs.size(), 24u);
      EXPECT_EQ(p.pairs[23], "c23=v");
    } else {
      EXPECT_EQ(p.pairs, c.pairs);
    }
  }
}

// Matching is case-sensitive and takes the first hit. "SID" is skipped and "sid=first" at index 1
// is returned. A miss returns the pair count, 3.
TEST(CookieHeader, FindIsExactAndFirstWins) {
  TestMemory t(64 * 1024);
  const Memory& m = t.mem();
  ASSERT_EQ(parse(t, "SID=upper; sid=first; sid=second").status, 1);
  const uint64_t kName = 8192, kFound = 8200;
  t.put(kName, "sid");
  EXPECT_EQ(find_cookie(m, kPairs, 3, kName, 3, kFound), 1u);
  EXPECT_EQ(m.load_u8(kFound), 1);
  EXPECT_EQ(find_cookie(m, kPairs, 3, kName, 2, kFound), 3u);  // "si" is no name here
  EXPECT_EQ(m.load_u8(kFound), 0);
  t.put(kName, "csrf");
  EXPECT_EQ(find_cookie(m, kPairs, 3, kName, 4, kFound), 3u);
  EXPECT_EQ(m.load_u8(kFound), 0);
}

TEST(CookieHeader, PairsOverlappingTheTextAreRefusedBeforeAnyWrite) {
  TestMemory t(64 * 1024);
  const Memory& m = t.mem();
  const std::string header = "a=1; b=2";
  std::memcpy(t.raw(kText), header.data(), header.size());
  // The pairs array (two pairs, 64 bytes) ends one byte into the text.
  const uint64_t pairs = kText - 2 * kCookiePairRecordSize + 8;
  // The overlap is caught before any record is written, giving status 3 and zero pairs with the
  // header bytes unchanged.
  EXPECT_EQ(parse_cookie_header(m, kText, header.size(), pairs, 2, kStatus), 0u);
  EXPECT_EQ(m.load_u8(kStatus), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.raw(kText)), header.size()), header);
  // Just below the text it is fine.
  EXPECT_EQ(parse_cookie_header(m, kText, header.size(), pairs - 8, 2, kStatus), 2u);
  EXPECT_EQ(m.load_u8(kStatus), 1);
}

}  // namespace
}  // namespace vh
