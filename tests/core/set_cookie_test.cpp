/*
 * Tests the Set-Cookie text builder. set_cookie_begin writes name=value, and
 * set_cookie_add_attr_text and set_cookie_add_max_age append "; Attr" pieces. Each routine takes
 * the current length and capacity, returns the new length and stores a status byte at kStatus.
 * run() performs one step on a fresh memory whose buffer past the start text is filled with
 * kUntouched, so the table can check the exact text and that nothing beyond it was written. On
 * failure the expected text is the start text unchanged. A six-step session cookie and the
 * all-or-nothing decimal writer are tested separately.
 */
#include "core/set_cookie.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

constexpr uint64_t kOut = 1024;     // the cookie text's buffer
constexpr uint64_t kInput = 4096;   // names and values
constexpr uint64_t kStatus = 8192;
// The primed and checked span; every cap in the table is at most 200, well inside it.
constexpr uint64_t kBufferBytes = 512;
constexpr uint8_t kUntouched = '#';

// Selects which of the three routines run() calls.
enum class Op { kBegin, kAttr, kMaxAge };

struct Case {
  const char* what;
  std::string start;  // cookie text already in the buffer
  uint64_t cap;
  Op op;
  std::string name;   // begin: the name
  std::string value;  // begin and attr: the value
  // attribute is one of kExpires to kHttpOnly for kAttr steps; seconds is used only by kMaxAge.
  uint64_t attribute;
  int64_t seconds;
  uint8_t status;
  std::string text;   // the whole cookie text afterwards
};

struct Outcome {
  uint8_t status;
  std::string text;
  // False when any byte from the returned length up to kBufferBytes was changed.
  bool beyond_untouched;
};

// Runs one step with the buffer pre-filled with kUntouched beyond the start
// text; a value of "@out" lies inside the output buffer.
Outcome run(const Case& c) {
  TestMemory t(16384);
  const Memory& m = t.mem();
  std::memset(t.raw(kOut), kUntouched, kBufferBytes);
  std::memcpy(t.raw(kOut), c.start.data(), c.start.size());
  std::memcpy(t.raw(kInput), c.name.data(), c.name.size());
  const uint64_t name = kInput;
  // The value sits 256 bytes after the name, leaving room for any name in the table.
  uint64_t value = kInput + 256;
  uint64_t value_len = c.value.size();
  // "@out" puts a 4-byte value 100 bytes past the start text, inside the span the call may write,
  // and the table expects kNoRoom for it.
  if (c.value == "@out") {
    value = kOut + c.start.size() + 100;
    value_len = 4;
    std::memcpy(t.raw(value), "abcd", 4);
  } else {
    std::memcpy(t.raw(value), c.value.data(), c.value.size());
  }
  uint64_t len = 0;
  switch (c.op) {
    case Op::kBegin:
      len = set_cookie_begin(m, name, c.name.size(), value, value_len, kOut, c.cap, kStatus);
      break;
    case Op::kAttr:
      len = set_cookie_add_attr_text(m, kOut, c.start.size(), c.cap, c.attribute, value,
                                     value_len, kStatus);
      break;
    case Op::kMaxAge:
      len = set_cookie_add_max_age(m, kOut, c.start.size(), c.cap, c.seconds, kStatus);
      break;
  }
  const char* out = reinterpret_cast<const char*>(t.raw(kOut));
  bool untouched = true;
  for (uint64_t i = len; i < kBufferBytes; ++i)
    if (t.raw(kOut)[i] != kUntouched && !(c.value == "@out" && i >= 100)) untouched = false;
  return {m.load_u8(kStatus), std::string(out, len), untouched};
}

constexpr uint8_t kOk = 1, kInvalid = 2, kNoRoom = 3, kControl = 5;
// The table expects 0 and 8, just outside this range, to be refused as invalid.
constexpr uint64_t kExpires = 1, kMaxAgeText = 2, kDomain = 3, kPath = 4, kSameSite = 5,
                   kSecure = 6, kHttpOnly = 7;
const std::string kSid = "sid=abc";

TEST(SetCookie, TableOfStepsAndExactTexts) {
  // Caps are set at exact sizes: "sid=abc" is 7 bytes, "; HttpOnly" adds 10 for 17, and ";
  // Max-Age=604800" adds 16 for 23, so each cap one byte smaller must give kNoRoom and leave the
  // text as it was.
  const Case cases[] = {
      {"begin", "", 64, Op::kBegin, "sid", "abc", 0, 0, kOk, "sid=abc"},
      {"begin, empty value", "", 64, Op::kBegin, "sid", "", 0, 0, kOk, "sid="},
      {"begin, quoted value kept", "", 64, Op::kBegin, "a", "\"x\"", 0, 0, kOk, "a=\"x\""},
      {"begin, exact room", "", 7, Op::kBegin, "sid", "abc", 0, 0, kOk, "sid=abc"},
      {"begin, one byte short", "", 6, Op::kBegin, "sid", "abc", 0, 0, kNoRoom, ""},
      {"begin, name with =", "", 64, Op::kBegin, "a=b", "1", 0, 0, kInvalid, ""},
      {"begin, name with space", "", 64, Op::kBegin, "a b", "1", 0, 0, kInvalid, ""},
      {"begin, empty name", "", 64, Op::kBegin, "", "1", 0, 0, kInvalid, ""},
      {"begin, value with comma", "", 64, Op::kBegin, "a", "1,2", 0, 0, kInvalid, ""},
      {"begin, value with ;", "", 64, Op::kBegin, "a", "1;2", 0, 0, kInvalid, ""},
      {"begin, value with space", "", 64, Op::kBegin, "a", "1 2", 0, 0, kInvalid, ""},
      {"begin, value above 0x7E", "", 64, Op::kBegin, "a", "\xC3\xA9", 0, 0, kInvalid, ""},
      {"begin, value with tab", "", 64, Op::kBegin, "a", "1\t2", 0, 0, kControl, ""},
      {"begin, name with DEL", "", 64, Op::kBegin, "a\x7F", "1", 0, 0, kControl, ""},
      // A control character is reported before a lack of room or a bad class.
      {"begin, control before room", "", 1, Op::kBegin, "a b", "\n", 0, 0, kControl, ""},
      {"begin, value inside the buffer", "", 200, Op::kBegin, "a", "@out", 0, 0, kNoRoom, ""},

      {"Path", kSid, 64, Op::kAttr, "", "/", kPath, 0, kOk, "sid=abc; Path=/"},
      {"Path empty", kSid, 64, Op::kAttr, "", "", kPath, 0, kOk, "sid=abc; Path="},
      {"Expires", kSid, 64, Op::kAttr, "", "Wed, 21 Oct 2026 07:28:00 GMT", kExpires, 0, kOk,
       "sid=abc; Expires=Wed, 21 Oct 2026 07:28:00 GMT"},
      {"Max-Age as text", kSid, 64, Op::kAttr, "", "60", kMaxAgeText, 0, kOk,
       "sid=abc; Max-Age=60"},
      {"Domain", kSid, 64, Op::kAttr, "", "example.test", kDomain, 0, kOk,
       "sid=abc; Domain=example.test"},
      {"SameSite", kSid, 64, Op::kAttr, "", "Lax", kSameSite, 0, kOk, "sid=abc; SameSite=Lax"},
      {"Secure", kSid, 64, Op::kAttr, "", "", kSecure, 0, kOk, "sid=abc; Secure"},
      {"HttpOnly, exact room", kSid, 17, Op::kAttr, "", "", kHttpOnly, 0, kOk,
       "sid=abc; HttpOnly"},
      {"HttpOnly, one byte short", kSid, 16, Op::kAttr, "", "", kHttpOnly, 0, kNoRoom, kSid},
      {"Secure with a value", kSid, 64, Op::kAttr, "", "1", kSecure, 0, kInvalid, kSid},
      {"attribute 0", kSid, 64, Op::kAttr, "", "x", 0, 0, kInvalid, kSid},
      {"attribute 8", kSid, 64, Op::kAttr, "", "x", 8, 0, kInvalid, kSid},
      {"attribute on no text", "", 64, Op::kAttr, "", "/", kPath, 0, kInvalid, ""},
      {"Path with ;", kSid, 64, Op::kAttr, "", "/a;b", kPath, 0, kInvalid, kSid},
      {"Path above 0x7E", kSid, 64, Op::kAttr, "", "/\xC3\xA9", kPath, 0, kInvalid, kSid},
      {"Path with CR", kSid, 64, Op::kAttr, "", "/\r", kPath, 0, kControl, kSid},
      {"Secure with a tab", kSid, 64, Op::kAttr, "", "\t", kSecure, 0, kControl, kSid},
      {"value inside the buffer", kSid, 200, Op::kAttr, "", "@out", kPath, 0, kNoRoom, kSid},

      {"Max-Age 0", kSid, 64, Op::kMaxAge, "", "", 0, 0, kOk, "sid=abc; Max-Age=0"},
      {"Max-Age -1", kSid, 64, Op::kMaxAge, "", "", 0, -1, kOk, "sid=abc; Max-Age=-1"},
      {"Max-Age 604800, exact room", kSid, 23, Op::kMaxAge, "", "", 0, 604800, kOk,
       "sid=abc; Max-Age=604800"},
      {"Max-Age 604800, one short", kSid, 22, Op::kMaxAge, "", "", 0, 604800, kNoRoom, kSid},
      {"Max-Age smallest", kSid, 64, Op::kMaxAge, "", "", 0, INT64_MIN, kOk,
       "sid=abc; Max-Age=-9223372036854775808"},
      {"Max-Age largest", kSid, 64, Op::kMaxAge, "", "", 0, INT64_MAX, kOk,
       "sid=abc; Max-Age=9223372036854775807"},
      {"Max-Age on no text", "", 64, Op::kMaxAge, "", "", 0, 60, kInvalid, ""},
  };
  for (const Case& c : cases) {
    Outcome o = run(c);
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_EQ(o.text, c.text) << c.what;
    // A refused step must also leave the bytes past the old text untouched, not just report a
    // status.
    EXPECT_TRUE(o.beyond_untouched) << c.what << ": bytes written past the text";
  }
}

TEST(SetCookie, TheSessionCookieTakes124Bytes) {
  TestMemory t(16384);
  const Memory& m = t.mem();
  const std::string token(64, 'f');
  const uint64_t name = t.put(kInput, "sid");
  const uint64_t value = t.put(kInput + 16, token.c_str());
  const uint64_t path = t.put(kInput + 128, "/");
  const uint64_t lax = t.put(kInput + 136, "Lax");
  uint64_t len = set_cookie_begin(m, name, 3, value, 64, kOut, 400, kStatus);
  EXPECT_EQ(m.load_u8(kStatus), kOk);
  // Each step continues from the length the previous one returned, all within the same 400-byte
  // cap.
  len = set_cookie_add_attr_text(m, kOut, len, 400, kPath, path, 1, kStatus);
  len = set_cookie_add_max_age(m, kOut, len, 400, 604800, kStatus);
  // Secure and HttpOnly take no value, so with length 0 the path address supplies no bytes.
  len = set_cookie_add_attr_text(m, kOut, len, 400, kSecure, path, 0, kStatus);
  len = set_cookie_add_attr_text(m, kOut, len, 400, kHttpOnly, path, 0, kStatus);
  len = set_cookie_add_attr_text(m, kOut, len, 400, kSameSite, lax, 3, kStatus);
  EXPECT_EQ(m.load_u8(kStatus), kOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.raw(kOut)), len),
            "sid=" + token + "; Path=/; Max-Age=604800; Secure; HttpOnly; SameSite=Lax");
  // 4 + 64 for the pair, then 8 for "; Path=/", 16 for Max-Age, 8 for Secure, 10 for HttpOnly and
  // 14 for "; SameSite=Lax" give 124.
  EXPECT_EQ(len, 124u);
}

// INT64_MIN needs 20 bytes including its sign, so with cap 19 the writer returns 0 and stores
// status 0 instead of a truncated number.
TEST(SetCookie, SignedDecimalWritesAllOrNothing) {
  struct {
    int64_t value;
    uint64_t cap;
    std::string text;
  } cases[] = {
      {0, 1, "0"},         {0, 0, ""},          {-1, 2, "-1"},      {-1, 1, ""},
      {604800, 6, "604800"}, {INT64_MIN, 20, "-9223372036854775808"},
      {INT64_MIN, 19, ""}, {INT64_MAX, 19, "9223372036854775807"},
  };
  TestMemory t(4096);
  for (const auto& c : cases) {
    std::memset(t.raw(64), kUntouched, 32);
    uint64_t n = write_decimal_i64(t.mem(), c.value, 64, c.cap, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.raw(64)), n), c.text) << c.value;
    EXPECT_EQ(t.mem().load_u8(0), c.text.empty() ? 0 : 1) << c.value;
    // The byte at the returned length must be unchanged: nothing beyond the digits, and nothing at
    // all on refusal.
    EXPECT_EQ(t.raw(64)[n], kUntouched) << c.value;
  }
}

}  // namespace
}  // namespace vh
