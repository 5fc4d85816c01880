// Serving through a scripted host: the head the service writes, every
// check of the application's answer with its refusal reason, and faults.
#include "service/loop/serving.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "host/api/memory_map.hpp"
#include "service/scripted_host.hpp"
#include "service/loop/main_loop.hpp"
#include "service/contract/exchange.hpp"
#include "service/loop/loop_state.hpp"
#include "service/loop/manifest.hpp"

namespace vh {
namespace {

using memory_map::kRegions;
using test::parse_response;
using test::Response;
using test::ScriptedMemory;

// Sentinel for "not set by the test": the length fields compare against it, so a test can still
// ask for any real value, including -1 and 0, on purpose.
constexpr int64_t kUnset = -999;

// What the test entry answers.
struct AppAnswer {
  // The entry's return value; the refusal cases show that 1, 2, 3, 4 and any other nonzero value
  // each end in their own refusal reason.
  int64_t result = 0;
  // Written to the status word; the cases show 0 is sent as 200 OK, and only 200-599 pass.
  int64_t status = 0;
  // Content-kind word; per the mapping test, 1 gives JSON, 2 plain text, and 0, 7 or -1 give HTML.
  int64_t kind = 0;
  std::string body;
  std::string block;                // the header block, written after the body
  // Where the header block is written, counted from the span start; 4,096 keeps it clear of the
  // short bodies used here, and negative or huge offsets drive the out-of-span checks.
  int64_t block_offset = 4'096;     // from the span start
  // Left unset, the reported block length is the block's own size; set alone, it makes the entry
  // report a block even when none is written.
  int64_t block_length = kUnset;    // default: the block's size
  // Left unset, the reported body length is the body's size; set, it lets a test report a length
  // that no bytes back.
  int64_t body_length = kUnset;     // default: the body's size
  // Makes the entry read past the end of memory before it touches the exchange.
  bool fault = false;
};
// test_entry receives only the Memory, so each test hands it the answer through this global; serve
// overwrites it per connection.
AppAnswer g_answer;
// Counts entry calls, so a test can prove the host refused before the entry ran.
int g_entry_calls = 0;
// The request's bytes where the exchange said they lay, as the entry saw them.
std::string g_seen_request;

// Faults first when asked, then records the request bytes, writes the body at the span start and
// the block at span plus offset, and last fills the answer words of the exchange; the return value
// is the result the host judges.
int64_t test_entry(const Memory& m) {
  ++g_entry_calls;
  if (g_answer.fault) {
    // Reading the byte at size() is one past the last byte; the refusal cases expect this to end
    // as "The request was refused."
    m.load_u8(m.size());  // outside the memory
  }
  RequestExchange x(m);
  const uint64_t request_length = static_cast<uint64_t>(x.get(ExchangeWord::kRequestLength));
  // The request is copied out while the entry runs, because the host is expected to zero both
  // copies once the answer is sent.
  g_seen_request.assign(reinterpret_cast<const char*>(m.bytes(
                            static_cast<uint64_t>(x.get(ExchangeWord::kRequestAddress)), request_length)),
                        request_length);
  int64_t span = x.get(ExchangeWord::kSpanStart);
  // The body is written even when body_length overrides the reported size, so the reported length
  // and the bytes present can differ.
  m.copy_in(static_cast<uint64_t>(span), g_answer.body.data(), g_answer.body.size());
  int64_t block_at = span + g_answer.block_offset;
  if (!g_answer.block.empty())
    m.copy_in(static_cast<uint64_t>(block_at), g_answer.block.data(), g_answer.block.size());
  x.set(ExchangeWord::kBodyLength, g_answer.body_length != kUnset
                                       ? g_answer.body_length
                                       : static_cast<int64_t>(g_answer.body.size()));
  x.set(ExchangeWord::kStatus, g_answer.status);
  x.set(ExchangeWord::kContentKind, g_answer.kind);
  // The header words are set only for a written block or an explicit length; with neither, the
  // exchange reports no block, as in the default answer.
  if (!g_answer.block.empty() || g_answer.block_length != kUnset) {
    x.set(ExchangeWord::kHeaderLinesAddress, block_at);
    x.set(ExchangeWord::kHeaderLinesLength, g_answer.block_length != kUnset
                                                 ? g_answer.block_length
                                                 : static_cast<int64_t>(g_answer.block.size()));
  }
  return g_answer.result;
}

// Its length is sizeof kRequest - 1, the terminating NUL left out: 35 bytes.
constexpr char kRequest[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
// The built-in layout's response span: usable end 33,554,432 less the 64-byte reserve, minus the
// span start 1,048,576, the values TheEntrySeesAFreshExchangeAndTheRequestAt88 checks.
constexpr uint64_t kBuiltInSpan = 33'554'432 - 64 - 1'048'576;

// Serves one connection per answer and gives back what each received.
std::vector<std::string> serve(ScriptedMemory& sm, const std::vector<AppAnswer>& answers) {
  std::vector<std::string> out;
  // With at most one connection per run, each run_service_host call serves exactly the one just
  // queued and is expected to return 1.
  sm.set_manifest(kManifestMaxConnections, 1);
  for (const AppAnswer& a : answers) {
    g_answer = a;
    sm.connect({kRequest});
    EXPECT_EQ(run_service_host(sm.mem(), &test_entry, kChannelConsoleOut, kChannelNetwork,
                               kChannelClock),
              1);
    // The scripted host moves a connection to done when the service closes it, so the last entry
    // of done is the one just served.
    out.push_back(sm.host().done.back().written);
  }
  return out;
}

// A fresh ScriptedMemory resets the scripted host and reloads the image, so no answer sees
// another's state.
std::string serve_one(const AppAnswer& a) {
  ScriptedMemory sm;
  return serve(sm, {a}).at(0);
}

// Builds n lines "X-Lnnn: " plus value_size bytes of 'v' plus CRLF; with three-digit names each
// line is 10 + value_size bytes, e.g. lines(32, 246) is 32 × 256 = 8,192 bytes.
std::string lines(int n, size_t value_size) {
  std::string b;
  for (int i = 0; i < n; ++i) {
    std::string name = "X-L" + std::to_string(100 + i);
    b += name + ": " + std::string(value_size, 'v') + "\r\n";
  }
  return b;
}

// The head comes out in a fixed order: status, type, length, the app's lines, the four security
// headers, then Connection: close; "X-Two:two " also shows the value is trimmed and sent after a
// single space.
TEST(Serving, AnAnswerIsSentWithTheHeadInItsOrder) {
  AppAnswer a;
  a.body = "ok";
  a.block = "Set-Cookie: a=1\r\nX-Two:two \r\n";
  EXPECT_EQ(serve_one(a),
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 2\r\n"
            "Set-Cookie: a=1\r\n"
            "X-Two: two\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Content-Security-Policy: frame-ancestors 'self'\r\n"
            "Referrer-Policy: strict-origin-when-cross-origin\r\n"
            "Strict-Transport-Security: max-age=31536000\r\n"
            "Connection: close\r\n"
            "\r\n"
            "ok");
}

// Status 0 becomes 200, and in-range codes with no known phrase are sent with an empty reason
// phrase after the code.
TEST(Serving, StatusAndContentKindAreMapped) {
  struct Case {
    int64_t status, kind;
    const char* status_line;
    const char* type;
  } cases[] = {{0, 1, "HTTP/1.1 200 OK", "application/json; charset=utf-8"},
               {404, 2, "HTTP/1.1 404 Not Found", "text/plain; charset=utf-8"},
               {299, 7, "HTTP/1.1 299 ", "text/html; charset=utf-8"},
               {599, -1, "HTTP/1.1 599 ", "text/html; charset=utf-8"}};
  for (const Case& c : cases) {
    AppAnswer a;
    a.status = c.status;
    a.kind = c.kind;
    Response r = parse_response(serve_one(a));
    EXPECT_EQ(r.status_line, c.status_line);
    EXPECT_EQ(r.header("Content-Type"), c.type);
  }
}

// Every case is served on its own; a refused answer must become a bodiless 500 naming its reason
// in X-Host-Refusal, and the one passing case must carry no such header.
TEST(Serving, EachCheckOfTheAnswerRefusesWithItsReason) {
  // Builds an answer from the defaults with one change applied.
  auto with = [](auto change) {
    AppAnswer a;
    change(a);
    return a;
  };
  const std::string span = std::to_string(kBuiltInSpan);
  // The span start, 1,048,576, as it appears in the range messages.
  const std::string p = "1048576";
  // Starts with the host's own X-Host- prefix and is long enough to show the refusal quotes only
  // the name's first 64 bytes.
  const std::string long_name = "X-Host-" + std::string(5'000, 'n');
  struct Case {
    AppAnswer answer;
    std::string reason;  // empty: the answer passes
  };
  // Worked bounds: a body length of -1 or span + 1 falls outside [0, span]; lines(31, 246) is
  // 7,936 bytes, and "X-Last: " plus 247 bytes plus CRLF adds 257 for 8,193; offset -8 puts the
  // 6-byte block at 1,048,568..1,048,574; INT64_MAX - 1,048,576 plus the start is INT64_MAX, and
  // adding 6 wraps to -9223372036854775803; a 4-byte body ends at 1,048,580, so a block at offset
  // 2 overlaps it.
  std::vector<Case> cases = {
      {with([](AppAnswer& a) { a.status = 199; }),
       "the app answered status 199, and this host sends only 200-599"},
      {with([](AppAnswer& a) { a.status = 600; }),
       "the app answered status 600, and this host sends only 200-599"},
      {with([](AppAnswer& a) { a.body_length = -1; }),
       "the app reported a response length of -1, outside its own span of " + span},
      {with([](AppAnswer& a) { a.body_length = static_cast<int64_t>(kBuiltInSpan) + 1; }),
       "the app reported a response length of " + std::to_string(kBuiltInSpan + 1) +
           ", outside its own span of " + span},
      {with([](AppAnswer& a) { a.result = 1; }), "malformed request"},
      {with([](AppAnswer& a) { a.result = 2; }), "no route"},
      {with([](AppAnswer& a) { a.result = 3; }), "the response does not fit the span the host gave it"},
      {with([](AppAnswer& a) { a.result = 4; }),
       "the host's layout collides with the app's own constants"},
      {with([](AppAnswer& a) { a.result = 9; }), "the app refused with 9"},
      {with([](AppAnswer& a) { a.fault = true; }), "The request was refused."},
      {with([](AppAnswer& a) { a.block = lines(32, 246); }), ""},  // 8,192 bytes, 32 lines
      {with([](AppAnswer& a) { a.block = lines(32, 10) + "X:1\r\n"; }),
       "the app wrote more than 32 header lines, and this host sends at most 32"},
      {with([](AppAnswer& a) { a.block = lines(31, 246) + "X-Last: " + std::string(247, 'v') + "\r\n"; }),
       "the app's header block is 8193 bytes, and this host sends at most 8,192"},
      {with([](AppAnswer& a) { a.block = "A: b\r\n"; a.block_length = -1; }),
       "the app's header block is -1 bytes, and this host sends at most 8,192"},
      {with([](AppAnswer& a) { a.block = "A: b\r\n"; a.block_offset = -8; }),
       "the app's header block at 1048568..1048574 is outside its response span " + p + ".." +
           std::to_string(1'048'576 + kBuiltInSpan)},
      {with([](AppAnswer& a) { a.block_offset = INT64_MAX - 1'048'576; a.block_length = 6; }),
       "the app's header block at 9223372036854775807..-9223372036854775803 is outside its "
       "response span " + p + ".." + std::to_string(1'048'576 + kBuiltInSpan)},
      {with([](AppAnswer& a) { a.body = "body"; a.block = "A: b\r\n"; a.block_offset = 2; }),
       "the app's header block at 1048578..1048584 overlaps its own body at " + p + "..1048580"},
      {with([](AppAnswer& a) { a.block = "A: b\r\nB: c"; }),
       "header line 2 does not end in CRLF -- every line of the block must, the last included"},
      {with([](AppAnswer& a) { a.block = "A: b\r\n\r\n"; }),
       "header line 2 is empty -- an empty line ends the head, so what follows it would be sent as body"},
      {with([](AppAnswer& a) { a.block = "A b\r\n"; }), "header line 1 has no `:` between a name and a value"},
      {with([](AppAnswer& a) { a.block = ": b\r\n"; }), "header line 1 has an empty name"},
      {with([](AppAnswer& a) { a.block = "Bad Name: b\r\n"; }),
       "header line 1: its name is not an RFC 9110 token (byte 0x20 at column 4)"},
      {with([](AppAnswer& a) { a.block = "content-type: x\r\n"; }),
       "header line 1: `content-type` is the host's to send, never the app's"},
      {with([](AppAnswer& a) { a.block = "x-HOST-thing: x\r\n"; }),
       "header line 1: `x-HOST-thing` is the host's to send, never the app's"},
      {with([](AppAnswer& a) { a.block = "A: b\r\nStrict-Transport-Security: max-age=0\r\n"; }),
       "header line 2: `Strict-Transport-Security` is the host's to send, never the app's -- a "
       "service relaxes a security header in its declared security headers"},
      {with([&](AppAnswer& a) { a.block = long_name + ": x\r\n"; }),
       "header line 1: `" + long_name.substr(0, 64) + "` is the host's to send, never the app's"},
      {with([](AppAnswer& a) { a.block = "X-Ab: a\x01\r\n"; }),
       "header line 1 (`X-Ab`): its value holds control byte 0x01 at column 8"},
      {with([](AppAnswer& a) { a.block = "X-Ab: a\rb\r\n"; }),
       "header line 1 (`X-Ab`): its value holds a bare CR at column 8 -- a line break inside a "
       "value is how a header is injected"},
      {with([](AppAnswer& a) { a.block = "X-Ab: a\nb\r\n"; }),
       "header line 1 (`X-Ab`): its value holds a bare LF at column 8 -- a line break inside a "
       "value is how a header is injected"},
      {with([](AppAnswer& a) { a.block = "X-Ab: \x80\r\n"; }),
       "header line 1 (`X-Ab`): its value holds byte 0x80 at column 7, outside visible ASCII"},
  };
  // Every name the host sends itself, in a letter case of its own.
  auto scrambled = [](std::string name) {
    // Even positions go to lower case and odd ones to upper, e.g. "Connection" becomes
    // "cOnNeCtIoN", so the match must ignore case while the refusal quotes the name as written.
    for (size_t i = 0; i < name.size(); ++i)
      name[i] = static_cast<char>(i % 2 ? std::toupper(name[i]) : std::tolower(name[i]));
    return name;
  };
  const std::string own = " is the host's to send, never the app's";
  // Names the host writes itself are refused whatever their case.
  for (const char* name : {"Content-Length", "Content-Type", "Connection", "Transfer-Encoding",
                           "Server-Timing", "X-App-Code-Bytes", "X-Alloc-Bytes", "X-Memory-Cap-Bytes"})
    cases.push_back({with([&](AppAnswer& a) { a.block = scrambled(name) + ": x\r\n"; }),
                     "header line 1: `" + scrambled(name) + "`" + own});
  // The four security headers get the extra hint on how a service relaxes one.
  for (const char* name : {"X-Content-Type-Options", "Content-Security-Policy", "Referrer-Policy",
                           "Strict-Transport-Security"})
    cases.push_back({with([&](AppAnswer& a) { a.block = scrambled(name) + ": x\r\n"; }),
                     "header line 1: `" + scrambled(name) + "`" + own +
                         " -- a service relaxes a security header in its declared security headers"});
  for (const Case& c : cases) {
    // A passing case is labelled by the start of its block, a refused one by the start of its
    // reason.
    SCOPED_TRACE(c.reason.empty() ? c.answer.block.substr(0, 40) : c.reason.substr(0, 60));
    Response r = parse_response(serve_one(c.answer));
    if (c.reason.empty()) {
      EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
      // header() answers "(none)" when the line is absent, so this proves no refusal was sent.
      EXPECT_EQ(r.header("X-Host-Refusal"), "(none)");
      continue;
    }
    // Refusals all share one form: 500, a plain-text type, Content-Length 0, Connection: close as
    // the last line, and no body.
    EXPECT_EQ(r.status_line, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(r.header("X-Host-Refusal"), c.reason);
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_EQ(r.header_lines.back(), "Connection: close");
    EXPECT_EQ(r.body, "");
  }
}

// Both connections are served on the same memory, so the second answer shows a fault ends only its
// own request and leaves the loop serving.
TEST(Serving, AFaultInTheEntryEndsOnlyThatRequest) {
  ScriptedMemory sm;
  AppAnswer faulty;
  faulty.fault = true;
  AppAnswer fine;
  fine.body = "next";
  std::vector<std::string> out = serve(sm, {faulty, fine});
  EXPECT_EQ(parse_response(out[0]).header("X-Host-Refusal"), "The request was refused.");
  Response second = parse_response(out[1]);
  EXPECT_EQ(second.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(second.body, "next");
}

// Checks the exchange words the entry was given, the request it saw at 88, and that the low area
// and both copies of the request are zero once the answer is sent.
TEST(Serving, TheEntrySeesAFreshExchangeAndTheRequestAt88) {
  ScriptedMemory sm;
  // Eight bytes of 0xEE at 5,000 stand for data left over from before; only the first is checked
  // afterwards.
  sm.mem().fill(5'000, 8, 0xEE);  // left over in the low area
  serve(sm, {AppAnswer{}});
  RequestExchange x(sm.mem());
  EXPECT_EQ(x.get(ExchangeWord::kRequestAddress), 88);
  EXPECT_EQ(x.get(ExchangeWord::kRequestLength), static_cast<int64_t>(sizeof kRequest - 1));
  EXPECT_EQ(x.get(ExchangeWord::kSpanStart), 1'048'576);
  EXPECT_EQ(x.get(ExchangeWord::kUsableEnd), 33'554'432 - 64);
  EXPECT_EQ(x.get(ExchangeWord::kReserve), 64);
  EXPECT_EQ(g_seen_request, kRequest);
  EXPECT_EQ(sm.raw(5'000)[0], 0);
  // Once answered, the copy is gone, and so is the one in the receive buffer.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sm.raw(88)), sizeof kRequest - 1),
            std::string(sizeof kRequest - 1, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sm.raw(kRegions.receive_buffer.offset)), sizeof kRequest - 1),
            std::string(sizeof kRequest - 1, '\0'));
}

// The app's constants begin 127 bytes past the span start, and the host answers 413 without
// calling the entry.
TEST(Serving, ARequestThatLeavesNoRoomIsRefused413) {
  ScriptedMemory sm;
  sm.set_manifest(kManifestAppConstantsStart, 1'048'576 + 127);
  g_entry_calls = 0;
  Response r = parse_response(serve(sm, {AppAnswer{}}).at(0));
  EXPECT_EQ(g_entry_calls, 0);
  EXPECT_EQ(r.status_line, "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(r.body, "Request too large.");
  EXPECT_EQ(r.header("X-Host-Refusal"), "the request does not leave room for a response");
}

// Numbers: the 35-byte request rounds up to 40, so the span starts at 128; the span is 2,097,152 -
// 64 - 128 = 2,096,960, yet the largest body passed is 1,048,576 - 128 = 1,048,448.
TEST(Serving, WithoutAppConstantsAnAnswerMayNotRunIntoTheLargeRequestBuffer) {
  // A small memory top past the large-request buffer, and no constants declared:
  // the span reaches past 1,048,576, but a body may not.
  const int64_t span_start = 88 + 40;  // the request rounded up to 8
  const int64_t span = 2'097'152 - 64 - span_start;
  const int64_t fits = 1'048'576 - span_start;
  // One length exactly at the limit and one a byte past it.
  for (int64_t length : {fits, fits + 1}) {
    SCOPED_TRACE(length);
    ScriptedMemory sm;
    // A constants start of 0 declares no app constants.
    sm.set_manifest(kManifestAppConstantsStart, 0);
    sm.set_manifest(kManifestSmallMemoryTop, 2'097'152);
    AppAnswer a;
    a.body_length = length;
    Response r = parse_response(serve(sm, {a}).at(0));
    if (length == fits) {
      EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
      EXPECT_EQ(r.body.size(), static_cast<size_t>(fits));
    } else {
      // The refusal still cites the whole span, not the smaller limit the body ran into.
      EXPECT_EQ(r.header("X-Host-Refusal"), "the app reported a response length of " +
                                                std::to_string(length) + ", outside its own span of " +
                                                std::to_string(span));
    }
  }
}

}  // namespace
}  // namespace vh
