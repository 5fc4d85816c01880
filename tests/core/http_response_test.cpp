/*
 * Tests the response-head writer and the decimal writer. The ResponseHead fixture keeps a message
 * at kMsg with 48 slots and copies each name, value and reason to the next free place from kText.
 * write() fills the output with '#' and presets the ok byte to 7. That lets it tell a refusal (ok
 * 0, result 0, first output byte untouched) from a success, whose bytes it returns.
 */
#include "core/http_response.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/http_message.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

constexpr uint64_t kMsg = 0;
constexpr uint64_t kOk = 2'048;
constexpr uint64_t kText = 4'096;
constexpr uint64_t kOut = 8'192;

class ResponseHead : public testing::Test {
 protected:
  TestMemory t{1 << 16};
  const Memory& m = t.mem();
  // The next free byte for copied texts. Each text is followed by a one-byte gap.
  uint64_t cursor = kText;

  void SetUp() override { http_message_init(m, kMsg, 48); }
  uint64_t text(const std::string& s) {
    uint64_t at = cursor;
    std::memcpy(t.raw(at), s.data(), s.size());
    cursor += s.size() + 1;
    return at;
  }
  void add(const std::string& name, const std::string& value) {
    // The ok byte this sets is not checked here, so a refused add shows only in later checks.
    http_message_add_header(m, kMsg, text(name), name.size(), text(value), value.size(), kOk);
  }
  // The head written, or "refused" when the writer refused it.
  std::string write(uint64_t status, const std::string& reason, uint64_t cap = 4'096) {
    std::memset(t.raw(kOut), '#', 4'096);
    m.store_u8(kOk, 7);
    uint64_t n = http_write_response_head(m, kMsg, status, text(reason), reason.size(), kOut, cap, kOk);
    if (m.load_u8(kOk) == 0) {
      EXPECT_EQ(n, 0u);
      EXPECT_EQ(t.raw(kOut)[0], '#') << "a refused head wrote bytes";
      return "refused";
    }
    EXPECT_EQ(m.load_u8(kOk), 1);
    return std::string(reinterpret_cast<const char*>(t.raw(kOut)), n);
  }
};

TEST_F(ResponseHead, WritesExactBytes) {
  EXPECT_EQ(write(404, "Not Found"), "HTTP/1.1 404 Not Found\r\n\r\n");
  // An empty reason still leaves the space after the status.
  EXPECT_EQ(write(100, ""), "HTTP/1.1 100 \r\n\r\n");
  add("Content-Type", "text/plain; charset=utf-8");
  add("X-Empty", "");
  add("Connection", "close");
  // Headers come out in the order they were added, an empty value is written as "X-Empty: ", and a
  // tab in the reason passes through.
  EXPECT_EQ(write(599, "Odd\treason"),
            "HTTP/1.1 599 Odd\treason\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "X-Empty: \r\n"
            "Connection: close\r\n"
            "\r\n");
}

// Statuses 99 and 600 are refused while 100 and 599 are written, so the accepted range is 100 to
// 599. One bad value refuses the whole head, even with a good header before it. Each loop sets the
// message up again, which drops the earlier headers.
TEST_F(ResponseHead, RefusesWholeHeadsThatBreakARule) {
  EXPECT_EQ(write(99, "x"), "refused");
  EXPECT_EQ(write(600, "x"), "refused");
  EXPECT_EQ(write(200, "O\r\nK"), "refused");
  for (const char* bad : {"a\rb", "a\nb", "a\x7F", "\xC3\xA9"}) {
    SCOPED_TRACE(bad);
    http_message_init(m, kMsg, 48);
    add("X-Ok", "fine");
    add("X-Bad", bad);
    EXPECT_EQ(write(200, "OK"), "refused");
  }
  for (const char* bad_name : {"", "Bad Name", "Na\tme"}) {
    http_message_init(m, kMsg, 48);
    add(bad_name, "v");
    EXPECT_EQ(write(200, "OK"), "refused");
  }
}

TEST_F(ResponseHead, CapacityMustHoldTheWholeHead) {
  add("A", "b");
  const std::string head = "HTTP/1.1 200 OK\r\nA: b\r\n\r\n";
  EXPECT_EQ(write(200, "OK", head.size()), head);
  // Exactly the head's size is enough. One byte less writes nothing.
  EXPECT_EQ(write(200, "OK", head.size() - 1), "refused");
}

TEST_F(ResponseHead, AFullMessageRefusesFurtherFields) {
  for (int i = 0; i < 48; ++i) add("A", "b");
  EXPECT_EQ(m.load_u8(kOk), 1);
  // The 49th add is refused with ok 0 and returns 48, and the count stays at 48.
  EXPECT_EQ(http_message_add_header(m, kMsg, kText, 1, kText, 1, kOk), 48u);
  EXPECT_EQ(m.load_u8(kOk), 0);
  EXPECT_EQ(http_message_header_count(m, kMsg), 48u);
}

TEST(DecimalWrite, DigitsAndCapacity) {
  TestMemory t(256);
  const Memory& m = t.mem();
  struct Case {
    uint64_t value;
    uint64_t cap;
    const char* text;
  } cases[] = {{0, 1, "0"},
               {404, 3, "404"},
               {1000, 3, ""},
               {18'446'744'073'709'551'615u, 20, "18446744073709551615"},
               {18'446'744'073'709'551'615u, 19, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Zeroing first lets strlen stop after the digits, since the writer appends no NUL. A refusal
    // leaves the buffer empty, so the result reads as "".
    std::memset(t.raw(32), 0, 32);
    uint64_t n = decimal_write(m, c.value, 32, c.cap, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.raw(32))), c.text);
    EXPECT_EQ(n, std::strlen(c.text));
    // The ok byte at offset 0 is 1 exactly when digits were written. The largest 64-bit value
    // needs all 20 digits.
    EXPECT_EQ(m.load_u8(0), n ? 1 : 0);
  }
  EXPECT_EQ(decimal_digit_count(9), 1u);
  EXPECT_EQ(decimal_digit_count(10), 2u);
}

}  // namespace
}  // namespace vh
