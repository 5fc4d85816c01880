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

// Answers 200 with an empty body and notes where the request lay.
int64_t note_entry(const Memory& m) {
  RequestExchange x(m);
  g_seen_address = x.get(ExchangeWord::kRequestAddress);
  g_seen_length = x.get(ExchangeWord::kRequestLength);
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
}

TEST(Intake, TheDrainStopsAfterFiveSeconds) {
  ScriptedMemory sm;
  sm.host().clock_step = 20'000'000;  // two seconds per clock reading
  std::vector<std::string> chunks{std::string(16'384, 'a')};
  for (int i = 0; i < 10; ++i) chunks.push_back("x");
  ScriptedConnection conn = run_one(sm, chunks);
  EXPECT_EQ(conn.reads_after_write, 3u);
  EXPECT_EQ(conn.chunks.size(), 7u);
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
  EXPECT_EQ(sm.raw(1'048'576 + head.size() + 19'999)[0], 'Z');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sm.raw(kRegions.receive_buffer.offset)),
                        head.size()),
            head);
  EXPECT_EQ(conn.chunks.size(), 1u) << "bytes after the body were read";
}

TEST(Intake, BytesAfterTheDeclaredBodyAreNotPartOfTheRequest) {
  ScriptedMemory sm;
  run_one(sm, {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 9\r\n\r\nabcdefgh"});
  EXPECT_EQ(g_seen_length, 57 + 3);
}

TEST(Intake, ContentLengthValues) {
  test::TestMemory t(1 << 20);
  const Memory& m = t.mem();
  struct Case {
    const char* text;
    uint64_t value;
  } cases[] = {{"+5", 5},       {" \t12 \r", 12}, {"-0", 0},  {"1 2", 0}, {"0x10", 0}, {"", 0},
               {"+", 0},        {"007", 7},       {"999999999999999999", 999'999'999'999'999'999},
               {"0000000000000000001", 999'999'999'999'999'999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    t.put(kRegions.receive_buffer.offset, c.text);
    EXPECT_EQ(parse_content_length_value(m, kRegions.receive_buffer.offset, std::strlen(c.text)),
              c.value);
  }
  const char head[] = "GET / H\r\nX: 1\r\n content-LENGTH : 42\r\nContent-Length: 7";
  t.put(kRegions.receive_buffer.offset, head);
  EXPECT_EQ(find_content_length(m, sizeof head - 1), 42u);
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
