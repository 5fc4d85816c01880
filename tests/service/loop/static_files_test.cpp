/*
 * Tests handle_static_request against a fake host reached through a two-function call table. A
 * write on the static channel stores a store request, and the next static read parses it (an op
 * word, a name length, then the name from byte 16) and replies from a file map as the store does;
 * writes on the network channel collect what was sent. The fixture loads the image into test
 * memory, and each test offers raw request bytes in the receive buffer. Between them they check
 * the exact heads, content types, which requests count as static, reply size limits, and that
 * every work region is zero afterwards.
 */
#include "service/loop/static_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/api/memory_map.hpp"
#include "service/layout.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using namespace service_layout;
using test::TestMemory;

// A host with a network channel that records what is sent and a static store
// that serves the files of a map, as the real store replies.
struct FakeHost {
  // Everything written on the network channel; offer clears it before each request.
  std::string sent;
  std::map<std::string, std::string> files;
  // When set, both writes and reads on the static channel fail with -1.
  bool store_fails = false;
  // The last store request; a read consumes it, so a read with no request before it fails.
  std::string pending;
};
// The call-table functions reach the fixture's host only through this pointer, set in the
// fixture's constructor and cleared in its destructor.
FakeHost* g_host = nullptr;

// Little-endian 64-bit word at byte at; s must hold at + 8 bytes.
uint64_t le(const std::string& s, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}
void put_le(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Network writes are accepted whole and recorded; static writes become the pending request; any
// other channel, or a failing store, gets -1.
int64_t fake_write(uint64_t channel, const uint8_t* bytes, uint64_t length, uint64_t) {
  std::string data(reinterpret_cast<const char*>(bytes), length);
  if (channel == kChannelNetwork) {
    g_host->sent += data;
    return static_cast<int64_t>(length);
  }
  if (channel != kChannelStatic || g_host->store_fails) return -1;
  g_host->pending = data;
  return static_cast<int64_t>(length);
}

// Replies in 8-byte words: an unknown name gets 16 bytes with 1 first; op 4 gets 24 bytes carrying
// 8 and the file's size; any other op gets the size at 8, then the bytes padded to a multiple of
// 8.
int64_t fake_read(uint64_t channel, uint8_t* buffer, uint64_t capacity, uint64_t) {
  if (channel != kChannelStatic || g_host->store_fails || g_host->pending.size() < 16) return -1;
  const uint64_t op = le(g_host->pending, 0);
  const std::string name = g_host->pending.substr(16, le(g_host->pending, 8));
  g_host->pending.clear();
  auto file = g_host->files.find(name);
  std::string reply(16, '\0');
  if (file == g_host->files.end()) {
    put_le(reinterpret_cast<uint8_t*>(reply.data()), 1);
  } else if (op == 4) {
    reply.resize(24);
    put_le(reinterpret_cast<uint8_t*>(reply.data()) + 8, 8);
    put_le(reinterpret_cast<uint8_t*>(reply.data()) + 16, file->second.size());
  } else {
    put_le(reinterpret_cast<uint8_t*>(reply.data()) + 8, file->second.size());
    reply += file->second;
    // E.g. "body{}\n" is 7 bytes, padded to 8, for a 24-byte reply.
    reply.resize(16 + round_up8(file->second.size()));
  }
  // A reply larger than the responder's buffer fails the whole read.
  if (reply.size() > capacity) return -1;
  std::memcpy(buffer, reply.data(), reply.size());
  return static_cast<int64_t>(reply.size());
}

constexpr HostCallTable kFakeCalls{&fake_write, &fake_read};

class StaticFiles : public ::testing::Test {
 protected:
  // Whole guest memory wired to the fake calls, with the built-in image copied in as the scripted
  // host does.
  StaticFiles() : t(kGuestMemorySize, &kFakeCalls) {
    g_host = &host;
    std::memcpy(t.raw(), application_image(), kBuiltInImageSize);
    host.files = {{"app.css", "body{}\n"}, {"a.css", "a"},  {"logo.svg", "<svg/>"},
                  {"data.json", "{}"},     {"README", "r"}, {"com10.txt", "c"}};
  }
  ~StaticFiles() override { g_host = nullptr; }

  // Offers the request; answers "-" when it was not a static request, else what was sent.
  std::string offer(const std::string& request) {
    host.sent.clear();
    std::memcpy(t.raw(kRegions.receive_buffer.offset), request.data(), request.size());
    uint64_t answered =
        handle_static_request(t.mem(), kChannelNetwork, kChannelStatic, request.size());
    if (!answered) {
      EXPECT_EQ(host.sent, "");
      return "-";
    }
    return host.sent;
  }
  std::string status_of(const std::string& target, const char* method = "GET") {
    std::string sent = offer(std::string(method) + " " + target + " HTTP/1.1\r\n\r\n");
    // Bytes 9..11 of "HTTP/1.1 200 OK" are the status code.
    return sent == "-" ? sent : sent.substr(9, 3);
  }

  // The expected head; only served files carry Cache-Control: no-store, while the 404 and 500
  // heads do not.
  static std::string head(const std::string& status_line, const std::string& type, size_t length,
                          bool no_store) {
    return "HTTP/1.1 " + status_line + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(length) +
           "\r\nX-Content-Type-Options: nosniff\r\n"
           "Content-Security-Policy: frame-ancestors 'self'\r\n"
           "Referrer-Policy: strict-origin-when-cross-origin\r\n"
           "Strict-Transport-Security: max-age=31536000\r\n" +
           (no_store ? "Cache-Control: no-store\r\n" : "") + "Connection: close\r\n\r\n";
  }

  FakeHost host;
  TestMemory t;
};

// HEAD sends the same head, Content-Length included, and no body; the 404 body "Not found.\r\n" is
// 12 bytes.
TEST_F(StaticFiles, AFileIsServedWithItsTypeAndExactLengthAndHeadSendsNoBody) {
  const std::string css_head = head("200 OK", "text/css; charset=utf-8", 7, true);
  EXPECT_EQ(offer("GET /static/app.css HTTP/1.1\r\nHost: x\r\n\r\n"), css_head + "body{}\n");
  EXPECT_EQ(offer("HEAD /static/app.css HTTP/1.1\r\n\r\n"), css_head);
  EXPECT_EQ(offer("GET /static/missing.css HTTP/1.1\r\n\r\n"),
            head("404 Not Found", "text/plain; charset=utf-8", 12, false) + "Not found.\r\n");
  EXPECT_EQ(offer("HEAD /static/missing.css HTTP/1.1\r\n\r\n"),
            head("404 Not Found", "text/plain; charset=utf-8", 12, false));
}

TEST_F(StaticFiles, ContentTypesComeFromTheExtension) {
  const struct {
    const char* name;
    const char* type;
  } cases[] = {{"logo.svg", "image/svg+xml"},
               {"data.json", "application/json; charset=utf-8"},
               {"README", "application/octet-stream"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sent = offer(std::string("GET /static/") + c.name + " HTTP/1.1\r\n\r\n");
    EXPECT_NE(sent.find(std::string("\r\nContent-Type: ") + c.type + "\r\n"), std::string::npos)
        << sent;
  }
}

// Names are percent-decoded and the query is dropped before the name is judged; spaces, broken
// escapes, '+', empty names, con and Lpt1, leading or trailing dots, separators, traversal and
// 129- or 401-byte names get 404, while com10.txt is served; the wrong prefix case, method case or
// method, and a bare /static, are not static at all.
TEST_F(StaticFiles, OnlyGetAndHeadUnderTheStaticPrefixAreStaticRequests) {
  const struct {
    const char* method;
    std::string target;
    const char* status;  // "-": not a static request
  } cases[] = {
      {"GET", "/static/app.css?v=3", "200"},
      {"GET", "/static/a%2Ecss", "200"},
      {"GET", "/static/app.cs%73", "200"},  // an escape as the name's last three bytes
      {"GET", "/static/com10.txt", "200"},
      {"GET", "/static/my%20file.css", "404"},
      {"GET", "/static/a%2", "404"},
      {"GET", "/static/a%zzcss", "404"},
      {"GET", "/static/a+b.css", "404"},
      {"GET", "/static/", "404"},
      {"GET", "/static/con.txt", "404"},
      {"GET", "/static/Lpt1", "404"},
      {"GET", "/static/.htaccess", "404"},
      {"GET", "/static/app.css.", "404"},
      {"GET", "/static/../host/main.cpp", "404"},
      {"GET", "/static/%2e%2e%2fsecret", "404"},
      {"GET", "/static/sub/app.css", "404"},
      {"GET", "/static/..%5capp.css", "404"},
      {"GET", "/static/" + std::string(129, 'a'), "404"},
      {"GET", "/static/" + std::string(401, 'a'), "404"},
      {"GET", "/STATIC/app.css", "-"},
      {"get", "/static/app.css", "-"},
      {"POST", "/static/app.css", "-"},
      {"GET", "/static", "-"},
      {"GET", "/", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target.substr(0, 40));
    EXPECT_EQ(status_of(c.target, c.method), c.status);
  }
  EXPECT_EQ(offer("GET /static/app.css"), "-");  // no second space
  // The second space must lie within the first 2,048 bytes.
  EXPECT_EQ(offer("GET /static/app.css?" + std::string(2'030, 'q') + " HTTP/1.1\r\n\r\n"), "-");
  EXPECT_EQ(status_of("/static/app.css?" + std::string(2'000, 'q')), "200");
}

TEST_F(StaticFiles, AFileTooLargeForTheReplyOrAFailingStoreIsAnswered500) {
  // With padding, edge.bin's reply is 16 + 599,984 = 600,000 bytes and over.bin's is 16 + 599,992
  // = 600,008; the first is served and the second answered 500.
  host.files["edge.bin"] = std::string(599'984, 'e');
  host.files["over.bin"] = std::string(599'985, 'o');
  std::string sent = offer("GET /static/edge.bin HTTP/1.1\r\n\r\n");
  EXPECT_EQ(sent,
            head("200 OK", "application/octet-stream", 599'984, true) + host.files["edge.bin"]);
  EXPECT_EQ(offer("GET /static/over.bin HTTP/1.1\r\n\r\n"),
            head("500 Internal Server Error", "text/plain; charset=utf-8", 30, false) +
                "That file could not be read.\r\n");
  host.store_fails = true;
  EXPECT_EQ(status_of("/static/app.css"), "500");
  EXPECT_EQ(status_of("/static/app.css", "HEAD"), "500");
  // con.txt is refused by name, so a failing store never changes its answer.
  EXPECT_EQ(status_of("/static/con.txt"), "404");  // refused before the store is asked
}

// Once answered, a static request leaves nothing in the responder's places
// (its name decoded and in the store request, the type text, the head, the
// file's bytes or the error body), whatever the answer, and nothing of its
// name or file outside the receive buffer it arrived in (the loop clears that).
TEST_F(StaticFiles, OnceAnsweredAStaticRequestLeavesNothingInTheRespondersPlaces) {
  // The 7Kq2 marker makes a match in memory come only from this request.
  host.files["Served7Kq2.css"] = "file-bytes-7Kq2";
  host.files["over.bin"] = std::string(599'985, 'o');
  const struct {
    const char* what;
    std::string target, status;
    std::vector<std::string> held;
  } cases[] = {
      {"a file served", "/static/Served7Kq2.css", "200", {"Served7Kq2", "file-bytes-7Kq2"}},
      {"a name that is not there", "/static/Absent7Kq2.css", "404", {"Absent7Kq2"}},
      {"a name refused once decoded", "/static/Refused%20Name7Kq2.css", "404", {"Name7Kq2"}},
      {"a file too large for the reply", "/static/over.bin", "500", {}},
  };
  // The responder's work regions; each must be all zeros after every answer.
  const Region places[] = {kWork.static_decoded_name, kWork.static_content_type, kWork.static_store_request,
                           kWork.static_response_head, kWork.static_reply};
  for (const auto& c : cases) {
    for (const char* method : {"GET", "HEAD"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + method);
      EXPECT_EQ(status_of(c.target, method), c.status);
      for (const Region& place : places) {
        const uint8_t* p = t.raw(place.offset);
        EXPECT_EQ(std::count(p, p + place.size, 0), static_cast<std::ptrdiff_t>(place.size)) << place.offset;
      }
      const Region received = kRegions.receive_buffer;
      // The held strings must not appear anywhere below or above the receive buffer; the raw
      // target inside it is left out of the search.
      for (const std::string& value : c.held) {
        const auto* all = reinterpret_cast<const char*>(t.raw());
        EXPECT_EQ(memmem(all, received.offset, value.data(), value.size()), nullptr) << value;
        EXPECT_EQ(memmem(all + received.end(), t.size() - received.end(), value.data(), value.size()), nullptr)
            << value;
      }
    }
  }
}

}  // namespace
}  // namespace vh
