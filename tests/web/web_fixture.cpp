/*
 * Runs the service's real main loop in process over a guest memory whose host calls all pass
 * through write_fn and read_fn. Those two script the network, its deadline and the console from
 * the global g, and hand every other channel to the real host. SetUp resets g, loads the
 * application image, sets the keys, attaches memory, stores and database, and runs the start-up
 * checks. send then scripts one connection, runs the loop until it has served it, and parses the
 * written bytes into a Reply. begin_request instead lays a request out directly, for tests that
 * call framework routines on the memory. Tests steer g through the fixture to count, fail or
 * answer application-side calls.
 */
#include "web/web_fixture.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/buffer.hpp"
#include "host/api/memory_map.hpp"
#include "host/db/db_channel.hpp"
#include "host/host.hpp"
#include "host/stores.hpp"
#include "service/loop/main_loop.hpp"
#include "service/loop/manifest.hpp"
#include "service/contract/exchange.hpp"
#include "service/loop/scheduler.hpp"
#include "service/trusted/column_crypto_hooks.hpp"
#include "service/trusted/db_key.hpp"
#include "service/trusted/log_service.hpp"
#include "support/session_row.hpp"
#include "web/request.hpp"
#include "web/router.hpp"

namespace vh::test {
namespace {

// Put into the environment by SetUp before the start-up key checks run, and taken out again by
// TearDown.
constexpr char kDbKey[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr char kLogKey[] = "the web fixture's log key, forty-odd characters";

// The one scripted connection and the fault and answer settings, read and written by the host-call
// functions; SetUp resets it to these defaults before every test.
struct Scripted {
  std::string request;   // what the pending connection delivers
  bool pending = false;  // a connection waits
  // Set once the whole request has been read out; after that reads give 0, and a zero-length
  // network write ends the connection.
  bool delivered = false;
  std::string written;
  std::string console;
  uint8_t deadline[8] = {};  // the connection's receive deadline, as the host keeps it
  // counting is on only while send runs the loop; calls numbers that run's application-side calls
  // from 1, so fail_at 0 never matches.
  bool counting = false;
  int64_t calls = 0;
  int64_t fail_at = 0;
  uint64_t failed_channel = 0;
  const web::RouteTable* routes = nullptr;
  std::string answer;  // the result every read of answered_statement gets
  uint64_t answered_statement = 0;
  // Set by a database-read write that names answered_statement, and used up by the next read of
  // that channel.
  bool answer_next = false;
  // The application's entry after each answer, as the program hands it.
  AfterEntry after = &web::clear_written;
};
Scripted g;

const web::RouteTable kNoRoutes = {};

// The loop's own channels, besides the application's: the network with its
// deadline, the console, the clock, and the stack the loop has the host wipe
// once a connection is done.
bool scripted_channel(uint64_t channel) {
  return channel == kChannelNetwork || channel == kChannelNetworkDeadline || channel == kChannelConsoleOut ||
         channel == kChannelClock || channel == kChannelStack;
}

// Counts an application-side call; true when this one is to fail.
bool fails_now(uint64_t channel) {
  // Scripted channels and calls made outside send never count, so the n-th call is counted from
  // the request's first application-side call.
  if (!g.counting || scripted_channel(channel)) return false;
  // Incremented before the compare, so the first call is 1; with fail_at 3 the third such call of
  // each request fails and later ones go through.
  if (++g.calls != g.fail_at) return false;
  g.failed_channel = channel;
  return true;
}

int64_t write_fn(uint64_t channel, const uint8_t* bytes, uint64_t length, uint64_t offset) {
  if (fails_now(channel)) return -1;
  if (channel == kChannelConsoleOut) {
    g.console.append(reinterpret_cast<const char*>(bytes), length);
    return static_cast<int64_t>(length);
  }
  if (channel == kChannelNetworkDeadline) {
    // The deadline is kept as exactly 8 bytes; a write of any other length is refused with -1.
    if (length != sizeof g.deadline) return -1;
    std::memcpy(g.deadline, bytes, length);
    return static_cast<int64_t>(length);
  }
  // Only peeks at the request's first 8 bytes; the request itself still goes to the real host
  // below. An empty answer turns the substitution off, which is how answer_reads_of(0, "") ends
  // it.
  if (channel == kChannelDatabaseRead && !g.answer.empty() && length >= 8)
    g.answer_next = le64(bytes) == g.answered_statement;
  if (channel != kChannelNetwork) return host::host_write(channel, bytes, length, offset);
  // A zero-length network write is the close; it ends pending only once the whole request was
  // delivered, so an early close leaves the connection waiting.
  if (length == 0) {
    if (g.delivered) g.pending = false;  // the service closed the connection
    return 0;
  }
  g.written.append(reinterpret_cast<const char*>(bytes), length);
  return static_cast<int64_t>(length);
}

int64_t read_fn(uint64_t channel, uint8_t* buffer, uint64_t capacity, uint64_t offset) {
  if (fails_now(channel)) return -1;
  if (channel == kChannelNetworkDeadline) {
    if (capacity < sizeof g.deadline) return -1;
    std::memcpy(buffer, g.deadline, sizeof g.deadline);
    return sizeof g.deadline;
  }
  if (channel == kChannelDatabaseRead && g.answer_next) {
    // The database's own answer is taken first, so that the channel is left as after any read.
    g.answer_next = false;
    // The host's answer is read and thrown away; a failed read, or a buffer smaller than the
    // scripted answer, gives -1 instead.
    if (host::host_read(channel, buffer, capacity, offset) < 0 || capacity < g.answer.size()) return -1;
    std::memcpy(buffer, g.answer.data(), g.answer.size());
    return static_cast<int64_t>(g.answer.size());
  }
  if (channel != kChannelNetwork) return host::host_read(channel, buffer, capacity, offset);
  // A zero-capacity read is the loop's poll: 1 while a connection waits, 0 otherwise.
  if (capacity == 0) return g.pending ? 1 : 0;  // the poll
  if (!g.pending || g.delivered) return 0;
  // Hands the request out in pieces of at most capacity: a 100-byte request read with capacity 64
  // gives 64 bytes, then 36, then 0.
  const uint64_t n = std::min<uint64_t>(capacity, g.request.size());
  std::memcpy(buffer, g.request.data(), n);
  g.request.erase(0, n);
  if (g.request.empty()) g.delivered = true;
  return static_cast<int64_t>(n);
}

constexpr HostCallTable kCalls{&write_fn, &read_fn};

// Routes through whichever table use_routes set last, or kNoRoutes after SetUp.
int64_t entry(const Memory& m) { return web::route_request(m, *g.routes); }

}  // namespace

const HostCallTable* fixture_calls() { return &kCalls; }

std::string Reply::header(const std::string& name) const {
  const std::vector<std::string> all = headers(name);
  return all.empty() ? "" : all.front();
}

std::vector<std::string> Reply::headers(const std::string& name) const {
  std::vector<std::string> out;
  for (const std::string& line : header_lines)
    if (line.size() > name.size() + 1 && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':')
      out.push_back(line.substr(name.size() + 2));
  return out;
}

Reply parse_reply(const std::string& raw) {
  Reply r;
  r.raw = raw;
  const size_t head_end = raw.find("\r\n\r\n");
  // Without the blank line that ends the head, the Reply holds only raw, with status 0 and no
  // headers or body.
  if (head_end == std::string::npos) return r;
  std::istringstream head(raw.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  // The status is the three characters after "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200; a line
  // of 12 characters or fewer leaves 0.
  if (line.size() > 12) r.status = std::stoi(line.substr(9, 3));
  while (std::getline(head, line)) {
    // getline splits on LF alone, so each line's CR is stripped here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    r.header_lines.push_back(line);
  }
  r.body = raw.substr(head_end + 4);
  return r;
}

void WebFixture::SetUp() {
  // Reset first, so no script, answer or failure setting from an earlier test carries over.
  g = Scripted{};
  g.routes = &kNoRoutes;
  const Memory& m = memory.mem();
  std::memcpy(memory.raw(), application_image(), kBuiltInImageSize);
  setenv("VARNHOLT_DB_KEY", kDbKey, 1);
  setenv("VARNHOLT_LOG_KEY", kLogKey, 1);
  host::attach_memory(memory.raw(), memory.size());
  host::stores_setup(folder.path.c_str());
  host::db::set_program_folder_for_tests(folder.path.c_str());
  ASSERT_TRUE(host::db::reserve_database_block());
  // The start-up steps the service runs before its loop, but the grant check.
  ASSERT_EQ(m.host_read(kChannelDatabaseRead, web_layout::kApplication.query_result.offset, 0), 0);
  init_column_crypto_map(m);
  ASSERT_EQ(check_database_key(m, kChannelConsoleOut), 0) << g.console;
  ASSERT_EQ(log_key_check(m, kChannelConsoleOut, kChannelLogKey), 0) << g.console;
  ASSERT_EQ(scheduler_init(m), 0);
  // One connection at a time, as the script only ever holds one.
  manifest_set(m, kManifestMaxConnections, 1);
  // The port kOwnHost names, so requests built by request carry the program's own Host.
  m.store_i64(memory_map::kListenPortWord, kTestPort);
}

void WebFixture::TearDown() {
  // Undoes SetUp: the database closes before the folder and memory it uses are detached.
  host::db::close_database();
  host::db::set_program_folder_for_tests(nullptr);
  host::stores_reset();
  host::attach_memory(nullptr, 0);
  unsetenv("VARNHOLT_DB_KEY");
  unsetenv("VARNHOLT_LOG_KEY");
}

void WebFixture::use_routes(const web::RouteTable& routes) { g.routes = &routes; }

void WebFixture::clear_after_answers(bool on) { g.after = on ? &web::clear_written : nullptr; }

// Resets the per-request script state; counting is on only during the loop's run, so calls made by
// begin_request or by tests directly are never counted.
Reply WebFixture::send(const std::string& bytes) {
  g.request = bytes;
  g.pending = true;
  g.delivered = false;
  g.written.clear();
  g.calls = 0;
  g.counting = true;
  const int64_t served =
      run_service_host(memory.mem(), &entry, kChannelConsoleOut, kChannelNetwork, kChannelClock, {}, g.after);
  g.counting = false;
  // The loop must report exactly one served connection for the reply to be the request's.
  EXPECT_EQ(served, 1);
  return parse_reply(g.written);
}

Reply WebFixture::request(const std::string& method, const std::string& target, const std::string& cookies,
                          const std::string& body, const std::string& extra) {
  std::string r = method + " " + target + " HTTP/1.1\r\nHost: " + kOwnHost + "\r\n";
  if (!cookies.empty()) r += "Cookie: " + cookies + "\r\n";
  // Every POST gets a Content-Length, "0" when the body is empty; other methods only when they
  // carry a body.
  if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return send(r + extra + "\r\n" + body);
}

std::string WebFixture::session_for(int64_t user_id, const std::string& expires_modifier) {
  // Static across tests, so each token differs even for the same user; the token is the hex
  // SHA-256 of the counter and the user id.
  static int counter = 0;
  const std::string token = sha256_hex("session " + std::to_string(++counter) + " " + std::to_string(user_id));
  // A leading + or - marks an SQLite modifier: "+1 day" becomes datetime('now', '+1 day');
  // anything else is quoted as a fixed date-time.
  const std::string expires = expires_modifier.rfind("+", 0) == 0 || expires_modifier.rfind("-", 0) == 0
                                  ? "datetime('now', '" + expires_modifier + "')"
                                  : "'" + expires_modifier + "'";
  SqliteFile(database_path()).run(session_row_sql(token, user_id, expires));
  return "sid=" + token;
}

int64_t WebFixture::begin_request(const std::string& bytes, uint64_t span_length) {
  const Memory& m = memory.mem();
  // Zeroes the whole exchange first, so no word from an earlier request survives; the span lies in
  // the large request buffer.
  m.fill(kLowArea.exchange.offset, kLowArea.exchange.size, 0);
  m.copy_in(kLowArea.request_bytes.offset, bytes.data(), bytes.size());
  RequestExchange x(m);
  x.set_word(ExchangeWord::kRequestAddress, kLowArea.request_bytes.offset);
  x.set_word(ExchangeWord::kRequestLength, bytes.size());
  x.set_word(ExchangeWord::kSpanStart, memory_map::kRegions.large_request_buffer.offset);
  x.set_word(ExchangeWord::kSpanLength, span_length);
  return web::request_begin(m);
}

namespace {
std::string buffer_text(const Memory& m, uint64_t record) {
  const ByteBufferView b(m, record);
  return std::string(reinterpret_cast<const char*>(m.bytes(b.data(), b.length())), b.length());
}
}  // namespace

std::string WebFixture::page_body() const { return buffer_text(memory.mem(), web::RequestState(memory.mem()).page_body()); }
std::string WebFixture::header_lines() const {
  return buffer_text(memory.mem(), web::RequestState(memory.mem()).header_lines());
}

// 32 'c' then 32 '5', 64 characters in all.
std::string WebFixture::csrf_token() { return std::string(32, 'c') + std::string(32, '5'); }

// answer_next is cleared, so a peek made under an earlier statement never applies to this one.
void WebFixture::answer_reads_of(uint64_t statement, std::string result) {
  g.answered_statement = statement;
  g.answer = std::move(result);
  g.answer_next = false;
}

void WebFixture::fail_host_call(int64_t n) { g.fail_at = n; }
int64_t WebFixture::host_calls_made() const { return g.calls; }
uint64_t WebFixture::failed_channel() const { return g.failed_channel; }

std::string WebFixture::log_text() const {
  std::ifstream in(folder.path + "/logs/app.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WebFixture::console() const { return g.console; }

}  // namespace vh::test
