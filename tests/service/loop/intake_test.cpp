// Intake through a scripted host: every refusal with its text and status, the
// drain that follows one, large requests and the Content-Length rules.
#include "service/loop/intake.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "host/api/memory_map.hpp"
#include "service/contract/exchange.hpp"
#include "service/layout.hpp"
#include "service/loop/loop_state.hpp"
#include "service/loop/main_loop.hpp"
#include "service/loop/manifest.hpp"
#include "service/scripted_host.hpp"
#include "service/text.hpp"

namespace vh {
namespace {

using namespace service_layout;

using test::parse_response;
using test::Response;
using test::ScriptedConnection;
using test::ScriptedMemory;

int64_t g_seen_address = 0;
int64_t g_seen_length = 0;
// The request's bytes and the receive buffer's first bytes, as the app saw them.
std::string g_seen_request;
std::string g_seen_receive_buffer;

std::string text_at(const Memory& m, uint64_t at, uint64_t length) {
  return std::string(reinterpret_cast<const char*>(m.bytes(at, length)), length);
}

// Answers 200 with an empty body and notes where the request lay.
int64_t note_entry(const Memory& m) {
  RequestExchange x(m);
  g_seen_address = x.get(ExchangeWord::kRequestAddress);
  g_seen_length = x.get(ExchangeWord::kRequestLength);
  g_seen_request = text_at(m, static_cast<uint64_t>(g_seen_address), static_cast<uint64_t>(g_seen_length));
  g_seen_receive_buffer = text_at(m, kRegions.receive_buffer.offset, kRegions.receive_buffer.size);
  return 0;
}

ScriptedConnection run_one(ScriptedMemory& sm, std::vector<std::string> chunks) {
  sm.connect(std::move(chunks));
  sm.set_manifest(kManifestMaxConnections, 1);
  g_seen_length = -1;
  EXPECT_EQ(run_service_host(sm.mem(), &note_entry, kChannelConsoleOut, kChannelNetwork,
                             kChannelClock),
            1);
  return sm.host().done.back();
}

std::string head_of(size_t total, const std::string& extra = "") {
  std::string head = "GET / HTTP/1.1\r\n" + extra + "X-Fill: ";
  head += std::string(total - head.size() - 4, 'f');
  return head + "\r\n\r\n";
}

TEST(Intake, EachRefusalHasItsStatusAndText) {
  const std::string nothing = " Nothing was passed to the app.\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    const char* status_line;
    std::string body;
  } cases[] = {
      {"head longer than the receive buffer", {std::string(16'384, 'a'), "more"},
       "HTTP/1.1 413 Payload Too Large",
       "The request headers did not end within the 16,384 bytes this host accepts." + nothing},
      {"closed inside the head", {"GET / HTTP/1.1\r\nHost: a\r\n"}, "HTTP/1.1 400 Bad Request",
       "The connection closed before the request headers ended." + nothing},
      {"closed inside the body", {"POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789"},
       "HTTP/1.1 400 Bad Request",
       "The body ended after 10 of the 100 bytes its Content-Length declared." + nothing},
      {"body above the declared maximum",
       {"POST / HTTP/1.1\r\nContent-Length: 0000000000000000001\r\n\r\n"},
       "HTTP/1.1 413 Payload Too Large",
       "This request's body is 999,999,999,999,999,999 bytes and this service accepts 31,522,816 "
       "(its declared maximum body)." + nothing},
      {"one byte above the maximum", {"POST / HTTP/1.1\r\ncontent-length: 31522817\r\n\r\n"},
       "HTTP/1.1 413 Payload Too Large",
       "This request's body is 31,522,817 bytes and this service accepts 31,522,816 (its declared "
       "maximum body)." + nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMemory sm;
    ScriptedConnection conn = run_one(sm, c.chunks);
    Response r = parse_response(conn.written);
    EXPECT_EQ(r.status_line, c.status_line);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(r.header("X-Host-Refusal"), "(none)");
    EXPECT_EQ(r.header_lines.back(), "Connection: close");
    EXPECT_EQ(g_seen_length, -1) << "the app was called";
    EXPECT_TRUE(conn.closed);
  }
}

TEST(Intake, WithoutADeclaredMaximumHeadAndBodyMustFitTheReceiveBuffer) {
  ScriptedMemory sm;
  sm.set_manifest(kManifestMaxBodyBytes, 0);
  std::string fits = head_of(16'000, "Content-Length: 384\r\n");
  run_one(sm, {fits + std::string(384, 'b')});
  EXPECT_EQ(g_seen_length, 16'384);
  ScriptedConnection over = run_one(sm, {head_of(16'000, "Content-Length: 385\r\n")});
  EXPECT_EQ(parse_response(over.written).body,
            "This request is 16,385 bytes and this host accepts 16,384. Nothing was passed to the "
            "app.\r\n");
}

TEST(Intake, AHeadEndingAtTheBuffersLastByteIsAccepted) {
  ScriptedMemory sm;
  run_one(sm, {head_of(16'384)});
  EXPECT_EQ(g_seen_length, 16'384);
  EXPECT_EQ(g_seen_address, 88);
}

TEST(Intake, NothingReceivedIsClosedWithoutAnswerAndCounted) {
  ScriptedMemory sm;
  ScriptedConnection conn = run_one(sm, {});
  EXPECT_EQ(conn.written, "");
  EXPECT_TRUE(conn.closed);
  EXPECT_EQ(LoopState(sm.mem()).get(LoopWord::kConnectionCount), 1);
  EXPECT_EQ(sm.host().console, "https://127.0.0.1:5185\n");  // no posture for it
}

TEST(Intake, ARefusalIsFollowedByTheDrainAndThenTheClose) {
  ScriptedMemory sm;
  // The client keeps sending after its oversized head: all of it is read
  // after the refusal was written, then the connection is closed.
  ScriptedConnection conn =
      run_one(sm, {std::string(16'384, 'a'), std::string(70'000, 'b'), std::string(10, 'c')});
  EXPECT_EQ(conn.chunks.size(), 0u);
  EXPECT_EQ(conn.reads_after_write, 3u);  // 65,536 + 4,464 + 10
  EXPECT_TRUE(conn.closed);
  EXPECT_EQ(LoopState(sm.mem()).get(LoopWord::kDrainFlag), 0);
  // Nothing drained stays: the drain area is clear as far as its longest
  // read reached, not only as far as its last, short one.
  EXPECT_EQ(text_at(sm.mem(), kWork.drain_scratch.offset, kWork.drain_scratch.size),
            std::string(kWork.drain_scratch.size, '\0'));
}

TEST(Intake, TheDrainRunsOutWithTheConnectionsDeadlineAndTheHostIsToldSo) {
  ScriptedMemory sm;
  sm.host().clock_step = 20'000'000;  // two seconds per clock reading
  std::vector<std::string> chunks{std::string(16'384, 'a')};
  for (int i = 0; i < 10; ++i) chunks.push_back("x");
  ScriptedConnection conn = run_one(sm, chunks);
  // Taken at t, refused at once; the drain starts at t + 2 s and ends with the
  // connection's deadline at t + 5 s: reads at t + 2 s and t + 4 s, then the
  // clock has passed it.
  EXPECT_EQ(conn.reads_after_write, 2u);
  EXPECT_EQ(conn.chunks.size(), 8u);
  ASSERT_EQ(conn.deadlines_set.size(), 1u);
  EXPECT_EQ(conn.deadlines_set[0], conn.deadline);
}

TEST(Intake, TheDrainsEndIsTheDeadlineOrAShortGraceAndNeverPastFiveSeconds) {
  constexpr int64_t t = 1'000'000'000, second = 10'000'000;
  struct Case {
    const char* what;
    int64_t deadline, end;
  } cases[] = {
      {"the deadline still runs", t + 3 * second, t + 3 * second},
      {"the deadline has passed", t - second, t + second / 4},
      {"no connection is open", 0, t + second / 4},
      {"the deadline is just within the grace", t + second / 8, t + second / 4},
      {"a body's deadline far ahead", t + 30 * second, t + 5 * second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(drain_end(t, c.deadline), c.end);
  }
}

TEST(Intake, TheBodyGetsTheHeadsTimeAndOneSecondPerMebibyte) {
  ScriptedMemory sm;
  const std::string head = "POST / HTTP/1.1\r\nContent-Length: 2097152\r\n\r\n";
  ScriptedConnection conn = run_one(sm, {head, std::string(2'097'152, 'b')});
  EXPECT_EQ(g_seen_length, static_cast<int64_t>(head.size() + 2'097'152));
  // The host's five seconds from the take, then two seconds for two mebibytes.
  ASSERT_EQ(conn.deadlines_set.size(), 1u);
  EXPECT_EQ(conn.deadlines_set[0], conn.accepted_at + 50'000'000 + 20'000'000);
  ScriptedConnection bodiless = run_one(sm, {"GET / HTTP/1.1\r\n\r\n"});
  EXPECT_TRUE(bodiless.deadlines_set.empty());
}

TEST(Intake, ABodyOfExactlyTheDeclaredMaximumReachesTheApp) {
  ScriptedMemory sm;
  const std::string head = "POST / HTTP/1.1\r\nContent-Length: 31522816\r\n\r\n";
  std::string body(31'522'816, 'b');
  body.back() = 'Z';
  run_one(sm, {head, body});
  EXPECT_EQ(g_seen_address, 1'048'576);
  EXPECT_EQ(g_seen_length, static_cast<int64_t>(head.size() + body.size()));
  EXPECT_EQ(g_seen_request.back(), 'Z');
}

TEST(Intake, AClientThatTricklesPastItsDeadlineGetsTheAnswerForWhatEndedEarly) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::string body;
  } cases[] = {
      {"the head", {"GET / HTTP/1.1\r\n", "Host: a\r\n", "X: 1\r\n", "X: 2\r\n"},
       "The connection closed before the request headers ended. Nothing was passed to the app.\r\n"},
      {"the body", {"POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n", "a", "b", "c", "d"},
       "The body ended after 2 of the 100 bytes its Content-Length declared. Nothing was passed to "
       "the app.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMemory sm;
    sm.host().read_step = 20'000'000;  // two seconds pass with every piece the client sends
    ScriptedConnection conn = run_one(sm, c.chunks);
    EXPECT_EQ(parse_response(conn.written).body, c.body);
    EXPECT_EQ(g_seen_length, -1) << "the app was called";
  }
}

TEST(Intake, ALargeRequestIsGatheredInTheLargeRequestBuffer) {
  ScriptedMemory sm;
  const std::string head = "POST / HTTP/1.1\r\nContent-Length: 20000\r\n\r\n";
  std::string body(20'000, 'b');
  body[19'999] = 'Z';
  ScriptedConnection conn = run_one(sm, {head, body.substr(0, 5'000), body.substr(5'000), "after"});
  EXPECT_EQ(g_seen_address, 1'048'576);
  EXPECT_EQ(g_seen_length, static_cast<int64_t>(head.size() + body.size()));
  EXPECT_EQ(manifest_get(sm.mem(), kManifestCurrentRequestBuffer), 1'048'576);
  EXPECT_EQ(g_seen_request, head + body);
  EXPECT_EQ(g_seen_receive_buffer.substr(0, head.size()), head);
  EXPECT_EQ(conn.chunks.size(), 1u) << "bytes after the body were read";
  // Once it is answered, neither buffer holds a byte of it.
  EXPECT_EQ(text_at(sm.mem(), kRegions.receive_buffer.offset, kRegions.receive_buffer.size),
            std::string(kRegions.receive_buffer.size, '\0'));
  EXPECT_EQ(text_at(sm.mem(), 1'048'576, head.size() + body.size()), std::string(head.size() + body.size(), '\0'));
}

TEST(Intake, BytesAfterTheDeclaredBodyAreNotPartOfTheRequest) {
  ScriptedMemory sm;
  // The same length twice is one length.
  run_one(sm, {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabcdefgh"});
  EXPECT_EQ(g_seen_length, 57 + 3);
  EXPECT_EQ(g_seen_request.substr(57), "abc");
  // They arrived in the same read as the request, and leave with it: the
  // receive buffer is clear as far as intake wrote it, not only as far as
  // the declared length.
  EXPECT_EQ(g_seen_receive_buffer.substr(57, 8), "abcdefgh");
  EXPECT_EQ(text_at(sm.mem(), kRegions.receive_buffer.offset, kRegions.receive_buffer.size),
            std::string(kRegions.receive_buffer.size, '\0'));
}

TEST(Intake, ContentLengthValues) {
  test::TestMemory t(1 << 20);
  const Memory& m = t.mem();
  constexpr uint64_t kBad = kContentLengthMalformed;
  struct Case {
    const char* text;
    uint64_t value;
  } cases[] = {{" \t12 \r", 12}, {"007", 7},   {"0", 0},     {"+5", kBad}, {"-0", kBad},
               {"-5", kBad},     {"1 2", kBad}, {"1 0", kBad}, {"0x10", kBad}, {"5, 5", kBad},
               {"", kBad},       {"+", kBad},   {"999999999999999999", 999'999'999'999'999'999},
               {"0000000000000000001", 999'999'999'999'999'999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    t.put(kRegions.receive_buffer.offset, c.text);
    EXPECT_EQ(parse_content_length_value(m, kRegions.receive_buffer.offset, std::strlen(c.text)),
              c.value);
  }
  struct Head {
    const char* head;
    uint64_t value;
  } heads[] = {
      {"GET / H\r\nX: 1\r\n content-LENGTH : 42\r\nContent-Length: 42", 42},
      {"GET / H\r\nX: 1\r\n content-LENGTH : 42\r\nContent-Length: 7", kContentLengthConflict},
      {"GET / H\r\nContent-Length: 7\r\nContent-Length: x", kBad},
      {"GET / H\r\nContent-Lengths: 7", 0},
  };
  for (const Head& h : heads) {
    SCOPED_TRACE(h.head);
    t.put(kRegions.receive_buffer.offset, h.head);
    EXPECT_EQ(find_content_length(m, static_cast<int64_t>(std::strlen(h.head))), h.value);
  }
}

TEST(Intake, NumberWriters) {
  ScriptedMemory sm;
  const Memory& m = sm.mem();
  const uint64_t at = kWork.message.offset;
  struct Case {
    uint64_t value;
    const char* grouped;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {16'384, "16,384"},
               {18'446'744'073'709'551'615u, "18,446,744,073,709,551,615"}};
  for (const Case& c : cases) {
    uint64_t end = put_grouped_decimal(m, at, c.value);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sm.raw(at)), end - at), c.grouped);
  }
  uint64_t end = put_signed_decimal(m, at, -5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sm.raw(at)), end - at), "-5");
  end = put_signed_decimal(m, at, INT64_MIN);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sm.raw(at)), end - at), "-9223372036854775808");
  end = put_hex_byte(m, at, 0xA7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sm.raw(at)), 2), "A7");
}

}  // namespace
}  // namespace vh
