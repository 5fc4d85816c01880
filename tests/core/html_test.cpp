#include "core/html.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

constexpr uint64_t kOk = 0;
constexpr uint64_t kSrc = 64;
constexpr uint64_t kDst = 1024;

TEST(HtmlEscape, TableOfTextsAndExactOutputs) {
  // The escaped length is measured whether or not it fits.
  struct Case {
    std::string src;
    uint64_t cap;
    uint64_t escaped_length;
    std::string out;  // empty on refusal
  } cases[] = {
      {"", 0, 0, ""},
      {"", 100, 0, ""},
      {"plain text", 10, 10, "plain text"},
      {"plain text", 9, 10, ""},
      {"a<b", 6, 6, "a&lt;b"},
      {"a<b", 5, 6, ""},
      {"&amp;", 9, 9, "&amp;amp;"},  // escaped exactly once more
      {"'", 5, 5, "&#39;"},
      {"\"", 6, 6, "&quot;"},
      {"<a href=\"x\" title='y'>&</a>", 200, 61,
       "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;"},
      {std::string("\x00\x1f\x7f\x80\xff", 5), 5, 5, std::string("\x00\x1f\x7f\x80\xff", 5)},
      {"caf\xc3\xa9", 5, 5, "caf\xc3\xa9"},
  };
  TestMemory t(4096);
  const Memory& m = t.mem();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    const bool fits = c.cap >= c.escaped_length;
    std::memcpy(t.raw(kSrc), c.src.data(), c.src.size());
    std::memset(t.raw(kDst), '#', 256);
    EXPECT_EQ(html_escaped_length(m, kSrc, c.src.size()), c.escaped_length);
    uint64_t n = html_escape_attr_into(m, kSrc, c.src.size(), kDst, c.cap, kOk);
    EXPECT_EQ(m.load_u8(kOk), fits ? 1 : 0);
    EXPECT_EQ(n, c.out.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.raw(kDst)), n), c.out);
    EXPECT_EQ(t.raw(kDst)[n], '#');  // nothing past the result, nothing at all on refusal
  }
}

TEST(HtmlEscape, SourceOverlappingTheWholeDestinationIsRefused) {
  TestMemory t(4096);
  const Memory& m = t.mem();
  t.put(kDst + 100, "abc");
  // Room enough, but the source lies inside the destination's capacity.
  EXPECT_EQ(html_escape_attr_into(m, kDst + 100, 3, kDst, 200, kOk), 0u);
  EXPECT_EQ(m.load_u8(kOk), 0);
  EXPECT_EQ(t.raw(kDst)[0], 0);
  // Right after the destination's end it is apart.
  EXPECT_EQ(html_escape_attr_into(m, kDst + 100, 3, kDst, 100, kOk), 3u);
  EXPECT_EQ(m.load_u8(kOk), 1);
}

}  // namespace
}  // namespace vh
