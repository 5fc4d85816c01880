/*
 * A scripted host: write_fn and read_fn, in one call table, route each channel to state in a
 * single process-wide ScriptedHost. Connections queued by connect wait in pending; the front one
 * is current, is accepted on its first network read or write, is fed its chunks, collects what is
 * written, and moves to done on a zero-length write. The clock advances on every clock read and
 * every chunk read, and a connection's deadline cuts its reads off. ScriptedMemory resets that
 * host, points base at its memory for the port word and places a grant file, while parse_response
 * and Response::header split what was sent for checks.
 */
#include "service/scripted_host.hpp"

#include <algorithm>
#include <cstring>

#include "core/sha256.hpp"
#include "host/api/memory_map.hpp"
#include "service/layout.hpp"
#include "service/loop/manifest.hpp"

namespace vh::test {
namespace {

using namespace service_layout;

// The connection at the front of pending, or null when none is queued.
ScriptedConnection* current() {
  ScriptedHost& h = scripted_host();
  return h.pending.empty() ? nullptr : &h.pending.front();
}

void store_le(uint8_t* p, int64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

constexpr int64_t kConnectionBudgetTicks = 50'000'000;

// The first read or write of a connection accepts it.
void accept(ScriptedConnection* c) {
  // Accepts only once; the deadline starts as acceptance time plus the budget unless later set
  // through the deadline channel.
  if (c == nullptr || c->accepted) return;
  c->accepted = true;
  c->accepted_at = scripted_host().clock;
  c->deadline = c->accepted_at + kConnectionBudgetTicks;
}

int64_t load_le(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

// The post-increment makes only the host's first network call write the port into guest memory.
void publish_port() {
  ScriptedHost& h = scripted_host();
  if (h.network_calls++ == 0) store_le(h.base + memory_map::kListenPortWord, h.port);
}

int64_t write_fn(uint64_t channel, const uint8_t* bytes, uint64_t length, uint64_t) {
  ScriptedHost& h = scripted_host();
  if (channel == kChannelConsoleOut) {
    // A count of 0 fails the write, a negative count never runs out, and a positive one counts
    // down.
    if (h.console_writes_left == 0) return -1;
    if (h.console_writes_left > 0) --h.console_writes_left;
    h.console.append(reinterpret_cast<const char*>(bytes), length);
    return static_cast<int64_t>(length);
  }
  if (channel == kChannelOwnFolder) {
    h.own_folder_request.assign(reinterpret_cast<const char*>(bytes), length);
    return static_cast<int64_t>(length);
  }
  // Takes exactly 8 bytes; before the current connection is accepted it answers 0 and changes
  // nothing, and each deadline set is recorded.
  if (channel == kChannelNetworkDeadline) {
    ScriptedConnection* c = current();
    if (length != 8) return -1;
    if (c == nullptr || !c->accepted) return 0;
    c->deadline = load_le(bytes);
    c->deadlines_set.push_back(c->deadline);
    return 8;
  }
  // Only zero-length writes are counted as stack wipes.
  if (channel == kChannelStack) {
    if (length != 0) return -1;
    ++h.stack_wipes;
    return 0;
  }
  if (channel != kChannelNetwork) return -1;
  publish_port();
  ScriptedConnection* c = current();
  // A zero-length write closes the current connection only once it was accepted, moving it to done
  // so the next queued one becomes current.
  if (length == 0) {
    if (c != nullptr && c->accepted) {
      c->closed = true;
      h.done.push_back(std::move(*c));
      h.pending.pop_front();
    }
    return 0;
  }
  accept(c);
  if (c != nullptr) c->written.append(reinterpret_cast<const char*>(bytes), length);
  return static_cast<int64_t>(length);
}

int64_t read_fn(uint64_t channel, uint8_t* buffer, uint64_t capacity, uint64_t) {
  ScriptedHost& h = scripted_host();
  switch (channel) {
    case kChannelNetwork: {
      publish_port();
      ScriptedConnection* c = current();
      // A zero-capacity read answers whether a connection is waiting: 1 or 0.
      if (capacity == 0) return c != nullptr ? 1 : 0;
      if (c == nullptr) return 0;
      accept(c);
      // Returning 0 ends input once the chunks run out or the clock reaches the deadline.
      if (c->chunks.empty() || h.clock >= c->deadline) return 0;
      if (!c->written.empty()) ++c->reads_after_write;
      std::string& chunk = c->chunks.front();
      // A chunk is handed out in pieces no larger than capacity, and each read advances the clock
      // by read_step.
      uint64_t n = std::min<uint64_t>(capacity, chunk.size());
      std::memcpy(buffer, chunk.data(), n);
      chunk.erase(0, n);
      if (chunk.empty()) c->chunks.pop_front();
      h.clock += h.read_step;
      return static_cast<int64_t>(n);
    }
    case kChannelNetworkDeadline: {
      ScriptedConnection* c = current();
      if (capacity < 8) return -1;
      store_le(buffer, c != nullptr && c->accepted ? c->deadline : 0);
      return 8;
    }
    case kChannelClock:
      if (capacity < 8) return -1;
      h.clock += h.clock_step;
      store_le(buffer, h.clock);
      // The word is always stored, but the count returned is clock_bytes, which need not be 8.
      return h.clock_bytes;
    case kChannelOwnFolder: {
      // A read request {1, 20, "Varnholt.grants.json"} answered as the store does.
      const bool asked = h.own_folder_request.size() == 40 &&
                         h.own_folder_request.compare(16, 20, "Varnholt.grants.json") == 0;
      h.own_folder_request.clear();
      if (!asked) return -1;
      std::string reply(16, '\0');
      if (h.grant_file_present) {
        store_le(reinterpret_cast<uint8_t*>(reply.data()) + 8,
                 static_cast<int64_t>(h.grant_file.size()));
        reply += h.grant_file;
        reply.resize(16 + round_up8(h.grant_file.size()));
      } else {
        store_le(reinterpret_cast<uint8_t*>(reply.data()), 1);
      }
      if (reply.size() > capacity) return -1;
      std::memcpy(buffer, reply.data(), reply.size());
      return static_cast<int64_t>(reply.size());
    }
    case kChannelLogKey:
      if (h.log_key.empty() || h.log_key.size() > capacity) return -1;
      std::memcpy(buffer, h.log_key.data(), h.log_key.size());
      return static_cast<int64_t>(h.log_key.size());
    case kChannelDatabaseRead:
      ++h.database_reads;
      // A positive answer zeroes up to 8 bytes of the buffer and is returned as the count; any
      // other answer is returned with the buffer untouched.
      if (h.database_answer > 0) std::memset(buffer, 0, std::min<uint64_t>(capacity, 8));
      return h.database_answer;
    case kChannelDatabaseKey:
      if (h.database_key.empty() || h.database_key.size() > capacity) return -1;
      std::memcpy(buffer, h.database_key.data(), h.database_key.size());
      return static_cast<int64_t>(h.database_key.size());
    default:
      return -1;
  }
}

constexpr HostCallTable kCalls{&write_fn, &read_fn};

}  // namespace

// One host shared by every ScriptedMemory; each new one resets it.
ScriptedHost& scripted_host() {
  static ScriptedHost host;
  return host;
}
const HostCallTable* scripted_calls() { return &kCalls; }

ScriptedMemory::ScriptedMemory() : memory_(kGuestMemorySize, &kCalls) {
  std::memcpy(memory_.raw(), application_image(), kBuiltInImageSize);
  scripted_host() = ScriptedHost{};
  scripted_host().base = memory_.raw();
  place_grant_file(kScriptedGrantFile);
}

// With built_with, SHA-256 of the contents goes into the image's grant digest, using the
// application area as scratch: work space first, then the contents, all zeroed afterwards.
void ScriptedMemory::place_grant_file(const std::string& contents, bool built_with) const {
  scripted_host().grant_file = contents;
  scripted_host().grant_file_present = true;
  if (!built_with) return;
  const uint64_t scratch = kRegions.application_area.offset;
  mem().copy_in(scratch + Sha256Work::kSize, contents.data(), contents.size());
  sha256_digest(mem(), scratch + Sha256Work::kSize, contents.size(),
                kConstants.grant_digest.offset, scratch);
  mem().fill(scratch, Sha256Work::kSize + contents.size(), 0);
}

void ScriptedMemory::connect(std::vector<std::string> chunks) {
  ScriptedConnection c;
  for (auto& s : chunks) c.chunks.push_back(std::move(s));
  scripted_host().pending.push_back(std::move(c));
}

void ScriptedMemory::set_manifest(uint64_t word, int64_t value) const {
  mem().store_i64(manifest_word(word), value);
}

// The name must match exactly, case included, and be followed by ':'; the value is taken from two
// bytes on, so one space after the colon is assumed, and the first match wins.
std::string Response::header(const std::string& name) const {
  for (const std::string& line : header_lines)
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        line[name.size()] == ':')
      return line.substr(name.size() + 2);
  return "(none)";
}

// With no blank line the Response stays empty; the head keeps its last CRLF so the loop finds
// every line's end, and the body is everything after the blank line.
Response parse_response(const std::string& bytes) {
  Response r;
  size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  std::string head = bytes.substr(0, end + 2);
  size_t at = head.find("\r\n");
  r.status_line = head.substr(0, at);
  for (at += 2; at < head.size();) {
    size_t next = head.find("\r\n", at);
    r.header_lines.push_back(head.substr(at, next - at));
    at = next + 2;
  }
  r.body = bytes.substr(end + 4);
  return r;
}

}  // namespace vh::test
