#include "web/request.hpp"

#include <algorithm>
#include <cstring>

#include "core/buffer.hpp"
#include "core/bytes.hpp"
#include "core/http_message.hpp"
#include "service/contract/exchange.hpp"
#include "web/query.hpp"
#include "web/stash.hpp"
#include "web/uploads.hpp"

namespace vh::web {
namespace {

using memory_map::kRegions;
using web_layout::kApplication;
using W = StateWord;

constexpr uint64_t kMessage = kApplication.request_message.offset;
constexpr uint64_t kLineSpan = kApplication.request_line_span.offset;
static_assert(http_message_size(web_layout::kHeaderSlots) <= kApplication.request_message.size);

// Where the service lays every answer span: from the large-request buffer
// up to the application's area (a service without a large-request buffer
// lays it in the low area, which it zero-fills itself before each request).
constexpr Region kAnswerRegion{kRegions.large_request_buffer.offset,
                               kRegions.application_area.offset - kRegions.large_request_buffer.offset};

// A ByteBuffer record bound to [data, data + capacity) without clearing the
// bytes: only the first `length` bytes of a buffer are ever sent or read, and
// clearing a 31 MiB answer span would cost more than any page. What an
// answer wrote is cleared once it is sent (clear_written), and what is still
// there as the next request or job begins (clear_previous).
void bind_buffer(const Memory& m, uint64_t record, uint64_t data, uint64_t capacity) {
  ByteBufferView b(m, record);
  b.set_data(data);
  b.set_capacity(capacity);
  b.set_length(0);
}

// The page body over the span less its last bytes, the header lines over those.
void bind_answer_buffers(const Memory& m, const RequestState& s) {
  const uint64_t start = s.word(W::kSpanStart);
  const uint64_t length = s.word(W::kSpanLength);
  const uint64_t lines = length < web_layout::kHeaderLineBytes ? length : web_layout::kHeaderLineBytes;
  bind_buffer(m, s.page_body(), start, length - lines);
  bind_buffer(m, s.header_lines(), start + length - lines, lines);
}

RequestMethod method_of(const Memory& m, Bytes token) {
  if (bytes_equal(m, token, "GET")) return RequestMethod::kGet;
  if (bytes_equal(m, token, "POST")) return RequestMethod::kPost;
  if (bytes_equal(m, token, "HEAD")) return RequestMethod::kHead;
  return RequestMethod::kOther;
}

Bytes line_span(const Memory& m) { return {m.load_u64(kLineSpan), m.load_u64(kLineSpan + 8)}; }

// Path before the first "?", query after it (empty, at the target, without one).
void split_target(const Memory& m, const RequestState& s, Bytes target) {
  bool found = false;
  const uint64_t q = raw_find_byte(m.bytes(target.address, target.length), target.length, '?', &found);
  s.set_word(W::kPathAddress, target.address);
  s.set_word(W::kPathLength, q);
  s.set_word(W::kQueryAddress, found ? target.address + q + 1 : target.address);
  s.set_word(W::kQueryLength, found ? target.length - q - 1 : 0);
}

// The body follows the head; its length is the agreeing Content-Length, 0
// without one. False when it would run past the request's last byte.
bool locate_body(const Memory& m, const RequestState& s) {
  const uint64_t head_end = http_message_head_length(m, kMessage);
  const uint64_t found_at = s.ok_byte(OkByte::kLookup);
  uint64_t length = http_content_length(m, kMessage, found_at);
  if (m.load_u8(found_at) != 1) length = 0;
  const uint64_t request_end = s.word(W::kRequestAddress) + s.word(W::kRequestLength);
  if (head_end > request_end || length > request_end - head_end) return false;
  s.set_word(W::kBodyAddress, head_end);
  s.set_word(W::kBodyLength, length);
  return true;
}

// What every request and every job starts from: no overflow, nobody signed
// in, no new token, an empty arena, and a query kit without a request or a
// located cell.
void reset_state(const RequestState& s) {
  s.set(W::kOverflow, 0);
  s.set(W::kUserId, 0);
  s.set(W::kNewCsrf, 0);
  s.set_word(W::kArenaNext, kApplication.arena.offset);
  s.set(W::kQueryOverflow, 0);
  s.set(W::kCellCursorIndex, 0);
  s.set_word(W::kCellCursorAddress, kApplication.query_result.offset + kQueryResultHeadBytes);
  s.set(W::kMethod, static_cast<int64_t>(RequestMethod::kOther));
}

// What the previous request or job wrote into the places that start afresh
// for each, by the lengths its records keep: its answer's page body and
// header lines, and the part of the arena it took.
struct PreviousWrites {
  Bytes page_body, header_lines, arena;
};

PreviousWrites written_before(const Memory& m, const RequestState& s) {
  const ByteBufferView body(m, s.page_body()), lines(m, s.header_lines());
  // The arena's cursor is 0 only before the first request.
  const uint64_t next = s.word(W::kArenaNext);
  const uint64_t taken = next == 0 ? 0 : next - kApplication.arena.offset;
  return {{body.data(), body.length()}, {lines.data(), lines.length()}, {kApplication.arena.offset, taken}};
}

bool lies_in(const Region& region, Bytes bytes) { return region.contains(Region{bytes.address, bytes.length}); }

// Zero-fills bytes an earlier answer wrote, but for those the current
// request's own bytes now hold (a large request is gathered where an
// ordinary request's answer lies).
void clear_answer_bytes(const Memory& m, Bytes written, Bytes request) {
  if (written.length == 0 || lies_in(kRegions.low_area, written)) return;
  if (!lies_in(kAnswerRegion, written)) raise_fault(FaultCode::kBounds);
  const uint64_t end = written.address + written.length;
  const uint64_t request_end = request.address + request.length;
  const uint64_t before_end = std::min(end, std::max(written.address, request.address));
  const uint64_t after_start = std::max(written.address, std::min(end, request_end));
  m.fill(written.address, before_end - written.address, 0);
  m.fill(after_start, end - after_start, 0);
}

// The small places a request writes afresh, cleared whole: its two tokens,
// the Set-Cookie text built from one, and the scratch text (a log line among
// its uses).
constexpr Region kSmallPlaces[] = {kApplication.csrf_token, kApplication.session_token, kApplication.cookie_text,
                                   contract::kServiceCalls.scratch_area};

// Clears what the previous request or job wrote, once the records that kept
// its lengths start afresh (so a record out of its place faults this request
// only): its answer, the small places, the arena, the stash, the query kit's
// areas and the uploads transfer area. Each large one is cleared as far as it
// was written, so this costs what that request wrote, never the places' size.
void clear_previous(const Memory& m, const PreviousWrites& before, Bytes request) {
  clear_answer_bytes(m, before.page_body, request);
  clear_answer_bytes(m, before.header_lines, request);
  for (const Region& place : kSmallPlaces) m.fill(place.offset, place.size, 0);
  if (!lies_in(kApplication.arena, before.arena)) raise_fault(FaultCode::kBounds);
  m.fill(before.arena.address, before.arena.length, 0);
  stash_clear_previous(m);
  query_clear_previous(m);
  uploads_clear_previous(m);
}

}  // namespace

void job_begin(const Memory& m) { clear_written(m); }

void clear_written(const Memory& m) {
  const RequestState s(m);
  const PreviousWrites before = written_before(m, s);
  reset_state(s);
  bind_buffer(m, s.page_body(), 0, 0);
  bind_buffer(m, s.header_lines(), 0, 0);
  clear_previous(m, before, Bytes{});
}

int64_t request_begin(const Memory& m) {
  const RequestState s(m);
  const PreviousWrites before = written_before(m, s);
  reset_state(s);
  const RequestExchange x(m);
  s.set(W::kRequestAddress, x.get(ExchangeWord::kRequestAddress));
  s.set(W::kRequestLength, x.get(ExchangeWord::kRequestLength));
  s.set(W::kSpanStart, x.get(ExchangeWord::kSpanStart));
  s.set(W::kSpanLength, x.get(ExchangeWord::kSpanLength));
  bind_answer_buffers(m, s);
  clear_previous(m, before, Bytes{s.word(W::kRequestAddress), s.word(W::kRequestLength)});

  const uint64_t complete = s.ok_byte(OkByte::kHeadParse);
  http_message_init(m, kMessage, web_layout::kHeaderSlots);
  http_parse_request_head(m, s.word(W::kRequestAddress), s.word(W::kRequestLength), kMessage, complete);
  if (m.load_u8(complete) != 1) return 0;
  http_request_method(m, kMessage, kLineSpan);
  s.set(W::kMethod, static_cast<int64_t>(method_of(m, line_span(m))));
  http_request_target(m, kMessage, kLineSpan);
  split_target(m, s, line_span(m));
  return locate_body(m, s) ? 1 : 0;
}

int64_t response_add_header(const Memory& m, std::string_view name, Bytes value) {
  const RequestState s(m);
  const uint64_t buf = s.header_lines();
  const uint64_t ok = s.ok_byte(OkByte::kHeaderLines);
  bool whole = true;
  buffer_append_raw(m, buf, name.data(), name.size(), ok);
  whole = whole && m.load_u8(ok) == 1;
  buffer_append_raw(m, buf, ": ", 2, ok);
  whole = whole && m.load_u8(ok) == 1;
  buffer_append(m, buf, value.address, value.length, ok);
  whole = whole && m.load_u8(ok) == 1;
  buffer_append_raw(m, buf, "\r\n", 2, ok);
  whole = whole && m.load_u8(ok) == 1;
  if (!whole) set_overflow(m);
  return whole ? 1 : 0;
}

int64_t response_add_header(const Memory& m, std::string_view name, std::string_view value) {
  return response_add_header(m, name, arena_copy(m, value));
}

int64_t response_finish(const Memory& m, int64_t status, int64_t kind) {
  if (overflowed(m)) return kEntryDidNotFit;
  const RequestState s(m);
  const RequestExchange x(m);
  x.set_word(ExchangeWord::kBodyLength, buffer_length(m, s.page_body()));
  x.set(ExchangeWord::kStatus, status);
  x.set(ExchangeWord::kContentKind, kind);
  const uint64_t lines = buffer_length(m, s.header_lines());
  if (lines != 0) {
    x.set_word(ExchangeWord::kHeaderLinesAddress, buffer_data(m, s.header_lines()));
    x.set_word(ExchangeWord::kHeaderLinesLength, lines);
  }
  return 0;
}

bool path_equals(const Memory& m, std::string_view path) { return bytes_equal(m, request_path(m), path); }

Bytes request_path(const Memory& m) {
  const RequestState s(m);
  return {s.word(W::kPathAddress), s.word(W::kPathLength)};
}
Bytes request_query(const Memory& m) {
  const RequestState s(m);
  return {s.word(W::kQueryAddress), s.word(W::kQueryLength)};
}
Bytes request_body(const Memory& m) {
  const RequestState s(m);
  return {s.word(W::kBodyAddress), s.word(W::kBodyLength)};
}

Bytes request_version(const Memory& m) {
  const HttpMessageView v(m, kMessage);
  return {v.get(HttpMessageView::kPart3), v.get(static_cast<HttpMessageView::Word>(HttpMessageView::kPart3 + 1))};
}

void set_overflow(const Memory& m) { RequestState(m).set(W::kOverflow, 1); }
bool overflowed(const Memory& m) { return RequestState(m).get(W::kOverflow) != 0; }

bool request_header(const Memory& m, std::string_view name, Bytes* value) {
  const RequestState s(m);
  const uint64_t found = s.ok_byte(OkByte::kLookup);
  http_message_find_header(m, kMessage, name_in_memory(m, name), name.size(), kLineSpan, found);
  if (m.load_u8(found) != 1) return false;
  *value = line_span(m);
  return true;
}

uint64_t request_header_count(const Memory& m, std::string_view name) {
  const HttpMessageView v(m, kMessage);
  const uint64_t slots = v.slots();
  const uint64_t key = name_in_memory(m, name);
  uint64_t count = 0;
  for (uint64_t i = 0; i < v.get(HttpMessageView::kHeaderCount); ++i)
    count += bytes_equal_ignore_case(m, span_array_address(m, slots, 2 * i), span_array_length(m, slots, 2 * i),
                                     key, name.size());
  return count;
}

uint64_t arena_take(const Memory& m, uint64_t n) {
  const RequestState s(m);
  const uint64_t at = s.word(W::kArenaNext);
  const uint64_t end = kApplication.arena.end();
  if (at > end || round_up8(n) > end - at || n > round_up8(n)) raise_fault(FaultCode::kBounds);
  s.set_word(W::kArenaNext, at + round_up8(n));
  return at;
}

Bytes arena_copy(const Memory& m, std::string_view text) {
  const uint64_t at = arena_take(m, text.size());
  m.copy_in(at, text.data(), text.size());
  return {at, text.size()};
}

uint64_t name_in_memory(const Memory& m, std::string_view name) {
  if (name.size() > kApplication.name_text.size) raise_fault(FaultCode::kBounds);
  m.copy_in(kApplication.name_text.offset, name.data(), name.size());
  return kApplication.name_text.offset;
}

bool bytes_equal(const Memory& m, Bytes bytes, std::string_view text) {
  if (bytes.length != text.size()) return false;
  return text.empty() || std::memcmp(m.bytes(bytes.address, bytes.length), text.data(), text.size()) == 0;
}

}  // namespace vh::web
