/*
 * Tests the HTTP request-head parser: a table of heads and the first error each one gives, then
 * the parts it records, such as the method and target spans, header count, end of head, trimmed
 * values, header lookup that ignores case, Content-Length rules and a bounds fault. Every test
 * goes through parse(). It copies the text to kText, builds a fresh message at kMsg with a slot
 * count, presets the completion flag to 7 so that any write to it shows, and then parses.
 * Accessors report their results as a byte span at kSpan, which span_text reads back.
 */
#include "core/http_message.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/buffer.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

constexpr uint64_t kMsg = 0;
constexpr uint64_t kSlots = 48;
constexpr uint64_t kSpan = 4'096;
constexpr uint64_t kFlag = 4'112;
constexpr uint64_t kText = 8'192;
// The message at kMsg with 48 slots takes 1,664 bytes, so it ends before kSpan, and none of the
// fixed places below overlaps it.
static_assert(http_message_size(kSlots) == 1'664);

// What one parse reports: the bytes consumed, the completion flag as the parser left it, and the
// error stored in the message.
struct Parsed {
  uint64_t consumed;
  uint8_t complete;
  uint64_t error;
};

// The message is set up again on every call, so the table loop can reuse one TestMemory without
// headers from an earlier case carrying over. The flag is preset to 7 so that the checks of 0 or 1
// prove the parser wrote it.
Parsed parse(const TestMemory& t, const std::string& head, uint64_t slots = kSlots) {
  const Memory& m = t.mem();
  std::memcpy(t.raw(kText), head.data(), head.size());
  http_message_init(m, kMsg, slots);
  m.store_u8(kFlag, 7);
  uint64_t consumed = http_parse_request_head(m, kText, head.size(), kMsg, kFlag);
  return {consumed, m.load_u8(kFlag), http_message_error(m, kMsg)};
}

// The span at kSpan is an offset and a length into the memory. An empty span gives an empty
// string.
std::string span_text(const TestMemory& t) {
  ByteSpanView s(t.mem(), kSpan);
  return std::string(reinterpret_cast<const char*>(t.raw(s.offset())), s.length());
}

// Builds n distinct lines "X-0: v", "X-1: v" and so on, used to fill the 48 slots exactly or to
// overflow them by one.
std::string headers(int n) {
  std::string h;
  for (int i = 0; i < n; ++i) h += "X-" + std::to_string(i) + ": v\r\n";
  return h;
}

// The completion flag is expected to be 1 only for kHttpErrorNone, so every error, Incomplete
// included, leaves it 0. The length pair works out as 5 + 7,986 + 9 = 8,000 bytes before the CR
// LF, which passes, while one more byte fails. The last case shows that a malformed 49th line
// reports its own error rather than the full slots.
TEST(HttpHeadParser, EachHeadGivesItsFirstError) {
  // One MiB of memory, so the 20,000-byte head without a line feed fits at kText.
  TestMemory t(1 << 20);
  const std::string rl = "GET / HTTP/1.1\r\n";
  struct Case {
    const char* what;
    std::string head;
    uint64_t error;
  } cases[] = {
      {"minimal", rl + "\r\n", kHttpErrorNone},
      {"headers and body follow", rl + "Host: a\r\nX:\r\n\r\nbody", kHttpErrorNone},
      {"empty text", "", kHttpErrorIncomplete},
      {"blank line missing", rl + "Host: a\r\n", kHttpErrorIncomplete},
      {"no line feed at all", std::string(20'000, 'a'), kHttpErrorIncomplete},
      {"line of exactly 8000", "GET /" + std::string(7'986, 'a') + " HTTP/1.1\r\n\r\n", kHttpErrorNone},
      {"line of 8001", "GET /" + std::string(7'987, 'a') + " HTTP/1.1\r\n\r\n", kHttpErrorLineTooLong},
      {"header line ended by LF", rl + "Host: a\n\r\n", kHttpErrorBareLineFeed},
      {"line feed first", "\nGET / H\r\n\r\n", kHttpErrorBareLineFeed},
      {"request line ended by LF", "GET / HTTP/1.1\n\r\n", kHttpErrorBareLineFeed},
      {"CR inside a header line", rl + "Host: a\rb\r\n\r\n", kHttpErrorStrayCarriageReturn},
      {"no space", "GET\r\n\r\n", kHttpErrorRequestLineShape},
      {"one space", "GET /\r\n\r\n", kHttpErrorRequestLineShape},
      {"space after version", "GET / HTTP/1.1 \r\n\r\n", kHttpErrorRequestLineShape},
      {"doubled space then another", "GET  / HTTP/1.1\r\n\r\n", kHttpErrorRequestLineShape},
      {"empty target", "GET  HTTP/1.1\r\n\r\n", kHttpErrorEmptyRequestLinePart},
      {"empty method", " / HTTP/1.1\r\n\r\n", kHttpErrorEmptyRequestLinePart},
      {"target above 0x7F", "GET /\xC3\xA9 HTTP/1.1\r\n\r\n", kHttpErrorCharacterNotAllowed},
      {"tab in method", "G\tT / H\r\n\r\n", kHttpErrorCharacterNotAllowed},
      {"empty request line", "\r\n\r\n", kHttpErrorRequestLineShape},
      // The version is "HTTP/", a digit, "." and a digit; which one is served
      // is the caller's decision.
      {"another version", "GET / HTTP/2.0\r\n\r\n", kHttpErrorNone},
      {"version of HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", kHttpErrorNone},
      {"another protocol's name", "GET / HTTPS/1.1\r\n\r\n", kHttpErrorVersionShape},
      {"name in lower case", "GET / http/1.1\r\n\r\n", kHttpErrorVersionShape},
      {"two digits after the dot", "GET / HTTP/1.10\r\n\r\n", kHttpErrorVersionShape},
      {"no minor digit", "GET / HTTP/1\r\n\r\n", kHttpErrorVersionShape},
      {"a letter for a digit", "GET / HTTP/x.1\r\n\r\n", kHttpErrorVersionShape},
      {"a comma for the dot", "GET / HTTP/1,1\r\n\r\n", kHttpErrorVersionShape},
      {"a version of one letter", "GET / H\r\n\r\n", kHttpErrorVersionShape},
      {"space before colon", rl + "Host : a\r\n\r\n", kHttpErrorCharacterNotAllowed},
      {"control byte in name", rl + "Ho\x01st: a\r\n\r\n", kHttpErrorCharacterNotAllowed},
      {"folded with space", rl + "Host: a\r\n b\r\n\r\n", kHttpErrorFoldedLine},
      {"folded with tab", rl + "\tb\r\n\r\n", kHttpErrorFoldedLine},
      {"no colon", rl + "Host a\r\n\r\n", kHttpErrorNoColon},
      {"colon first", rl + ": a\r\n\r\n", kHttpErrorEmptyHeaderName},
      {"DEL in value", rl + "Host: a\x7F\r\n\r\n", kHttpErrorBadValueCharacter},
      {"byte above 0x7F in value", rl + "Host: \xFF\r\n\r\n", kHttpErrorBadValueCharacter},
      {"48 headers fit", rl + headers(48) + "\r\n", kHttpErrorNone},
      {"49th header", rl + headers(49) + "\r\n", kHttpErrorTooManyHeaders},
      {"bad line beyond the last slot", rl + headers(48) + "Bad\r\n\r\n", kHttpErrorNoColon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case uses the default 48 slots.
    Parsed p = parse(t, c.head);
    EXPECT_EQ(p.error, c.error);
    EXPECT_EQ(p.complete, c.error == kHttpErrorNone ? 1 : 0);
  }
}

// The 18 bytes consumed are the 16-byte request line plus the 2-byte blank line. The head length
// reads back as kText + 18, the address just past the blank line, not a count from the text start.
// The method and target accessors return their span lengths, 3 and 1.
TEST(HttpHeadParser, MinimalHeadHasItsPartsAndEnd) {
  TestMemory t(1 << 16);
  const Memory& m = t.mem();
  Parsed p = parse(t, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(p.consumed, 18u);
  EXPECT_EQ(http_message_kind(m, kMsg), 1u);
  EXPECT_EQ(http_message_header_count(m, kMsg), 0u);
  EXPECT_EQ(http_message_head_length(m, kMsg), kText + 18);
  EXPECT_EQ(http_request_method(m, kMsg, kSpan), 3u);
  EXPECT_EQ(span_text(t), "GET");
  EXPECT_EQ(http_request_target(m, kMsg, kSpan), 1u);
  EXPECT_EQ(span_text(t), "/");
}

TEST(HttpHeadParser, ARequestLineSplitsIntoItsPartsAndTheVersionsMajorDigit) {
  const std::string text = "POST /a?b HTTP/2.1";
  // The splitter works on the bare line without its CR LF. The target start is an index into the
  // text, the version runs to the end, and major holds the digit before the dot.
  const HttpRequestLine line = http_split_request_line(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_EQ(line.error, kHttpErrorNone);
  EXPECT_EQ(line.method_length, 4u);
  EXPECT_EQ(text.substr(line.target_start, line.target_length), "/a?b");
  EXPECT_EQ(text.substr(line.version_start), "HTTP/2.1");
  EXPECT_EQ(line.major, 2);
}

TEST(HttpHeadParser, PartialHeadCountsOnlyWholeLinesAndKeepsWhatPassed) {
  TestMemory t(1 << 16);
  const Memory& m = t.mem();
  Parsed p = parse(t, "POST /x HTTP/1.1\r\nHost: a\r\nAccept: b\r\nPart");
  // 18 for "POST /x HTTP/1.1\r\n", 9 for "Host: a\r\n" and 11 for "Accept: b\r\n". The unfinished
  // "Part" is not counted.
  EXPECT_EQ(p.consumed, 18u + 9 + 11);
  EXPECT_EQ(p.complete, 0);
  EXPECT_EQ(p.error, kHttpErrorIncomplete);
  EXPECT_EQ(http_message_kind(m, kMsg), 1u);
  EXPECT_EQ(http_message_header_count(m, kMsg), 2u);
  // Without the blank line the head has no end yet, so its length stays 0, while the two headers
  // already parsed are kept.
  EXPECT_EQ(http_message_head_length(m, kMsg), 0u);
}

TEST(HttpHeadParser, ValuesAreTrimmedAndHeadersFoundIgnoringCase) {
  TestMemory t(1 << 16);
  const Memory& m = t.mem();
  // Spaces and tabs are trimmed on both sides of a value, but a colon after the first one stays in
  // the value.
  parse(t, "GET / HTTP/1.1\r\nEmpty:\r\nCOOKIE: \t a=1: b \t\r\ncookie: second\r\n\r\n");
  const char name[] = "cookie";
  uint64_t at = t.put(kText + 2'000, name);
  // The lookup returns the value's length and fills the span. It finds the first of the two cookie
  // headers, whatever their case.
  EXPECT_EQ(http_message_find_header(m, kMsg, at, 6, kSpan, kFlag), 1u);
  EXPECT_EQ(m.load_u8(kFlag), 1);
  EXPECT_EQ(span_text(t), "a=1: b");
  t.put(at, "empty");
  EXPECT_EQ(http_message_find_header(m, kMsg, at, 5, kSpan, kFlag), 0u);
  EXPECT_EQ(span_text(t), "");
  // A prefix of a name does not match. On this miss the call returns 3, the number of headers
  // here, clears the found flag and zeroes the span offset.
  EXPECT_EQ(http_message_find_header(m, kMsg, at, 4, kSpan, kFlag), 3u);  // "empt"
  EXPECT_EQ(m.load_u8(kFlag), 0);
  EXPECT_EQ(ByteSpanView(m, kSpan).offset(), 0u);
}

TEST(HttpHeadParser, UnparsedMessageHasNoParts) {
  TestMemory t(1 << 16);
  const Memory& m = t.mem();
  http_message_init(m, kMsg, kSlots);
  // The span is preset to (5, 5) so that the zeroing of both fields is visible.
  ByteSpanView(m, kSpan).set(5, 5);
  EXPECT_EQ(http_request_method(m, kMsg, kSpan), 0u);
  EXPECT_EQ(ByteSpanView(m, kSpan).offset(), 0u);
  EXPECT_EQ(ByteSpanView(m, kSpan).length(), 0u);
  EXPECT_EQ(http_request_target(m, kMsg, kSpan), 0u);
}

// Each case sets the message's error through http_content_length itself, so the error is read
// after the call. Equal values repeated under another case and with leading zeros are accepted.
// The largest value accepted is 9,223,372,036,854,775,807, and one more overflows. Names that
// merely resemble Content-Length are ignored.
TEST(HttpHeadParser, ContentLengthRules) {
  TestMemory t(1 << 16);
  const Memory& m = t.mem();
  struct Case {
    std::string headers;
    uint64_t value;
    uint8_t found;
    uint64_t error;
  } cases[] = {
      {"", 0, 0, kHttpErrorNone},
      {"Content-Length: 5\r\nCONTENT-LENGTH: 005\r\n", 5, 1, kHttpErrorNone},
      {"Content-Length: 5\r\ncontent-length: 6\r\n", 0, 0, kHttpErrorConflictingContentLength},
      {"Content-Length: -1\r\n", 0, 0, kHttpErrorBadContentLength},
      {"Content-Length: +1\r\n", 0, 0, kHttpErrorBadContentLength},
      {"Content-Length:\r\n", 0, 0, kHttpErrorBadContentLength},
      {"Content-Length: 1 2\r\n", 0, 0, kHttpErrorBadContentLength},
      {"Content-Length: 9223372036854775807\r\n", 9'223'372'036'854'775'807u, 1, kHttpErrorNone},
      {"Content-Length: 9223372036854775808\r\n", 0, 0, kHttpErrorContentLengthOverflow},
      {"Content-Length: 99999999999999999999\r\n", 0, 0, kHttpErrorContentLengthOverflow},
      {"Content-Lengthy: 5\r\nContent-Lengt: 5\r\n", 0, 0, kHttpErrorNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    parse(t, "POST / HTTP/1.1\r\n" + c.headers + "\r\n");
    // The parse used kFlag as its completion flag, so it is preset again before the found flag is
    // read.
    m.store_u8(kFlag, 7);
    EXPECT_EQ(http_content_length(m, kMsg, kFlag), c.value);
    EXPECT_EQ(m.load_u8(kFlag), c.found);
    EXPECT_EQ(http_message_error(m, kMsg), c.error);
  }
  // An error from the parse itself leaves no value to trust.
  parse(t, "POST / HTTP/1.1\r\nContent-Length: 5\r\n");
  // The head lacks its blank line, so the parse error stands and the value is 0 with the flag
  // cleared.
  EXPECT_EQ(http_content_length(m, kMsg, kFlag), 0u);
  EXPECT_EQ(m.load_u8(kFlag), 0);
}

TEST(HttpHeadParser, SlotsOutsideTheMemoryAreABoundsFault) {
  TestMemory t(1 << 16);
  const Memory& m = t.mem();
  t.put(kText, "GET / HTTP/1.1\r\nA: b\r\n\r\n");
  // The message sits 128 bytes before the end of the 64 KiB memory. Setting it up with one slot
  // does not fault, but parsing a head with one header does, and fault_of reports it as
  // FaultCode::kBounds.
  http_message_init(m, (1 << 16) - 128, 1);
  EXPECT_EQ(test::fault_of([&] { http_parse_request_head(m, kText, 24, (1 << 16) - 128, kFlag); }),
            static_cast<int>(FaultCode::kBounds));
}

}  // namespace
}  // namespace vh
