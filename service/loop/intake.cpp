#include "service/loop/intake.hpp"

#include <string_view>

#include "core/buffer.hpp"
#include "core/bytes.hpp"
#include "core/http_message.hpp"
#include "host/api/memory_map.hpp"
#include "service/layout.hpp"
#include "service/loop/loop_state.hpp"
#include "service/loop/manifest.hpp"
#include "service/text.hpp"

namespace vh {
namespace {

using namespace service_layout;

constexpr uint64_t kHeadTerminatorLength = 4;  // CR LF CR LF
// A Content-Length of more digits than this is taken as this many nines.
constexpr uint64_t kContentLengthMaxDigits = 18;
constexpr uint64_t kContentLengthTooMany = 999'999'999'999'999'999;

constexpr std::string_view kNothingPassed = " Nothing was passed to the app.";
constexpr std::string_view kContentLengthName = "Content-Length";
constexpr std::string_view kTransferEncodingName = "Transfer-Encoding";
// The one HTTP major version this host speaks.
constexpr uint8_t kVersionMajor = 1;
constexpr std::string_view kHeadMethod = "HEAD ";

// Where one request is being gathered.
struct Gathering {
  uint64_t buffer;
  uint64_t capacity;
  uint64_t received = 0;
  int64_t head_end = -1;
  int64_t total = -1;
  // How far the receive buffer was written before the request moved on to
  // the large-request buffer.
  uint64_t receive_reached = 0;
};

// The lines of the head in the receive buffer, the request line among them,
// visited in order for those of one name (trimmed, in any letter case).
class HeadFields {
 public:
  HeadFields(const Memory& m, int64_t head_end)
      : m_(m), line_(kRegions.receive_buffer.offset),
        end_(kRegions.receive_buffer.offset + static_cast<uint64_t>(head_end)) {}

  // Moves to the next line of that name; false when none is left.
  bool next(std::string_view name) {
    while (line_ < end_) {
      const uint64_t line = line_, line_end = find_crlf(m_, line, end_);
      line_ = line_end + 2;
      bool found = false;
      const uint64_t colon =
          raw_find_byte(m_.bytes(line, line_end - line), line_end - line, ':', &found);
      if (found && trimmed_name_equals(m_, line, colon, name.data(), name.size())) {
        value_ = line + colon + 1;
        value_length_ = line_end - value_;
        return true;
      }
    }
    return false;
  }
  // The value of the line found last, untrimmed.
  uint64_t value() const { return value_; }
  uint64_t value_length() const { return value_length_; }

 private:
  const Memory& m_;
  uint64_t line_, end_;
  uint64_t value_ = 0, value_length_ = 0;
};

// Ends intake with a refusal whose text is in the message area.
int64_t refuse(const Memory& m, int64_t status, AreaText& text) {
  text.text(kNothingPassed);
  LoopState(m).set(LoopWord::kRefusalTextLength, static_cast<int64_t>(text.length()));
  return status;
}

int64_t refuse_with(const Memory& m, int64_t status, std::string_view sentence) {
  AreaText t(m, kWork.message);
  t.text(sentence);
  return refuse(m, status, t);
}

int64_t refuse_head_too_long(const Memory& m) {
  AreaText t(m, kWork.message);
  t.text("The request headers did not end within the ").grouped_decimal(kRegions.receive_buffer.size);
  t.text(" bytes this host accepts.");
  return refuse(m, kStatusPayloadTooLarge, t);
}

int64_t refuse_total(const Memory& m, int64_t total) {
  AreaText t(m, kWork.message);
  t.text("This request is ").grouped_decimal(static_cast<uint64_t>(total));
  t.text(" bytes and this host accepts ").grouped_decimal(kRegions.receive_buffer.size).text(".");
  return refuse(m, kStatusPayloadTooLarge, t);
}

int64_t refuse_body(const Memory& m, uint64_t content_length, int64_t max_body) {
  AreaText t(m, kWork.message);
  t.text("This request's body is ").grouped_decimal(content_length);
  t.text(" bytes and this service accepts ").grouped_decimal(static_cast<uint64_t>(max_body));
  t.text(" (its declared maximum body).");
  return refuse(m, kStatusPayloadTooLarge, t);
}

bool raw_starts_with(const uint8_t* p, std::string_view text) {
  return std::string_view(reinterpret_cast<const char*>(p), text.size()) == text;
}

bool has_field(const Memory& m, int64_t head_end, std::string_view name) {
  return HeadFields(m, head_end).next(name);
}

// How the body is framed: its length, or the refusal of a head whose framing
// this host does not read the way every other reader would.
int64_t refuse_framing(const Memory& m, int64_t head_end, uint64_t* content_length) {
  // A request line that is not well-formed goes on to the app, whose parser
  // refuses the head: 400 with an empty body. One of another version stops here.
  HttpRequestLine line;
  if (received_request_line(m, static_cast<uint64_t>(head_end) + 2, &line) && line.error == kHttpErrorNone &&
      line.major != kVersionMajor)
    return refuse_with(m, kStatusVersionNotSupported,
                       "This request's HTTP version is not 1.x, the one this host speaks.");
  // Chunked or any other coding is not read: its body would reach the app as empty.
  if (has_field(m, head_end, kTransferEncodingName))
    return refuse_with(m, kStatusBadRequest,
                       "This request has a Transfer-Encoding, and this host takes only a body "
                       "whose length a Content-Length declares.");
  *content_length = find_content_length(m, head_end);
  if (*content_length == kContentLengthMalformed)
    return refuse_with(m, kStatusBadRequest,
                       "This request's Content-Length is not a plain number of bytes.");
  if (*content_length == kContentLengthConflict)
    return refuse_with(m, kStatusBadRequest,
                       "This request has two Content-Length fields that differ.");
  return 0;
}

// At the end of the head: the refusal of a head intake will not pass on, or 0
// with the total known, the buffer chosen and the time for the body set.
int64_t take_head(const Memory& m, Gathering& g) {
  uint64_t content_length = 0;
  if (int64_t refused = refuse_framing(m, g.head_end, &content_length); refused != 0)
    return refused;
  g.total = g.head_end + static_cast<int64_t>(kHeadTerminatorLength + content_length);
  const int64_t max_body = manifest_get(m, kManifestMaxBodyBytes);
  const uint64_t large = static_cast<uint64_t>(manifest_get(m, kManifestLargeRequestBuffer));
  if (max_body <= 0) {
    if (g.total > static_cast<int64_t>(kRegions.receive_buffer.size)) return refuse_total(m, g.total);
  } else if (content_length > static_cast<uint64_t>(max_body)) {
    return refuse_body(m, content_length, max_body);
  } else if (static_cast<uint64_t>(g.total) > g.capacity) {
    // Without a large-request buffer a request past the receive buffer would
    // run over the areas after it: refused.
    if (large == 0) return refuse_total(m, g.total);
    if (large != g.buffer) {
      m.move(large, g.buffer, g.received);
      g.receive_reached = g.received;
      g.buffer = large;
    }
    g.capacity = static_cast<uint64_t>(g.total);
  }
  // The body gets the head's time and more at the floor rate.
  if (content_length > 0)
    set_receive_deadline(m, read_receive_deadline(m) + body_ticks(content_length));
  return 0;
}

int64_t gather(const Memory& m, uint64_t network_channel, Gathering& g) {
  for (;;) {
    if (g.received == g.capacity) return refuse_head_too_long(m);
    const int64_t n =
        read_or_fault(m, network_channel, g.buffer + g.received, g.capacity - g.received);
    if (n == 0) return describe_short_request(m, g.received, g.head_end, g.total);
    g.received += static_cast<uint64_t>(n);
    if (g.head_end < 0) {
      g.head_end = find_head_end(m, g.received);
      if (g.head_end >= 0)
        if (int64_t refused = take_head(m, g); refused != 0) return refused;
    }
    if (g.head_end >= 0 && g.received >= static_cast<uint64_t>(g.total)) {
      LoopState(m).set(LoopWord::kRequestLength, g.total);
      return kIntakeComplete;
    }
  }
}

}  // namespace

int64_t read_request(const Memory& m, uint64_t network_channel) {
  LoopState state(m);
  Gathering g{kRegions.receive_buffer.offset, kRegions.receive_buffer.size};
  state.set(LoopWord::kRequestLength, 0);
  state.set(LoopWord::kRefusalTextLength, 0);
  const int64_t result = gather(m, network_channel, g);
  // Every request starts in the receive buffer, so its method is there.
  const bool head =
      g.received >= kHeadMethod.size() &&
      raw_starts_with(m.bytes(kRegions.receive_buffer.offset, kHeadMethod.size()), kHeadMethod);
  state.set(LoopWord::kHeadRequest, head ? 1 : 0);
  manifest_set(m, kManifestCurrentRequestBuffer, static_cast<int64_t>(g.buffer));
  const bool gathered_large = g.buffer != kRegions.receive_buffer.offset;
  state.set_word(LoopWord::kReceiveBufferReached, gathered_large ? g.receive_reached : g.received);
  state.set_word(LoopWord::kLargeRequestReached, gathered_large ? g.received : 0);
  return result;
}

void clear_received(const Memory& m) {
  const LoopState state(m);
  const uint64_t small = state.word(LoopWord::kReceiveBufferReached);
  const uint64_t large = state.word(LoopWord::kLargeRequestReached);
  state.set_word(LoopWord::kReceiveBufferReached, 0);
  state.set_word(LoopWord::kLargeRequestReached, 0);
  if (small > kRegions.receive_buffer.size || large > kRegions.large_request_buffer.size)
    raise_fault(FaultCode::kBounds);
  m.fill(kRegions.receive_buffer.offset, small, 0);
  if (large != 0) m.fill(static_cast<uint64_t>(manifest_get(m, kManifestCurrentRequestBuffer)), large, 0);
}

bool received_request_line(const Memory& m, uint64_t within, HttpRequestLine* line) {
  const uint64_t start = kRegions.receive_buffer.offset;
  const uint64_t end = find_crlf(m, start, start + within);
  if (end == start + within) return false;
  *line = http_split_request_line(m.bytes(start, end - start), end - start);
  return true;
}

uint64_t body_ticks(uint64_t content_length) {
  return content_length * static_cast<uint64_t>(kTicksPerSecond) / kBodyFloorBytesPerSecond;
}

int64_t find_head_end(const Memory& m, uint64_t received) {
  static constexpr uint8_t kTerminator[] = {'\r', '\n', '\r', '\n'};
  bool found = false;
  uint64_t at = raw_find_subrange(m.bytes(kRegions.receive_buffer.offset, received), received, kTerminator,
                                  kHeadTerminatorLength, &found);
  return found ? static_cast<int64_t>(at) : -1;
}

uint64_t find_content_length(const Memory& m, int64_t head_end) {
  HeadFields fields(m, head_end);
  bool seen = false;
  uint64_t length = 0;
  while (fields.next(kContentLengthName)) {
    const uint64_t value = parse_content_length_value(m, fields.value(), fields.value_length());
    if (value == kContentLengthMalformed) return kContentLengthMalformed;
    if (seen && value != length) return kContentLengthConflict;
    seen = true;
    length = value;
  }
  return length;
}

uint64_t parse_content_length_value(const Memory& m, uint64_t start, uint64_t length) {
  const uint64_t n = trim_span(m, start, length, true);
  const uint64_t at = ByteSpanView(m, kWork.trimmed_span.offset).offset();
  const uint8_t* p = m.bytes(at, n);
  if (n == 0) return kContentLengthMalformed;
  uint64_t value = 0;
  for (uint64_t k = 0; k < n; ++k) {
    if (!ascii_is_digit(p[k])) return kContentLengthMalformed;
    if (k < kContentLengthMaxDigits) value = value * 10 + (p[k] - '0');
  }
  return n > kContentLengthMaxDigits ? kContentLengthTooMany : value;
}

bool trimmed_name_equals(const Memory& m, uint64_t start, uint64_t length, const char* name,
                         uint64_t name_length) {
  uint64_t n = trim_span(m, start, length, true);
  uint64_t at = ByteSpanView(m, kWork.trimmed_span.offset).offset();
  return raw_equal_ignore_case(m.bytes(at, n), n, reinterpret_cast<const uint8_t*>(name),
                               name_length);
}

uint64_t find_crlf(const Memory& m, uint64_t start, uint64_t end) {
  if (end <= start) return end;
  const uint8_t* p = m.bytes(start, end - start);
  for (uint64_t i = 0; i + 1 < end - start; ++i)
    if (p[i] == '\r' && p[i + 1] == '\n') return start + i;
  return end;
}

uint64_t trim_span(const Memory& m, uint64_t start, uint64_t length, bool newline) {
  const uint8_t* p = m.bytes(start, length);
  uint64_t front = 0;
  while (front < length && is_blank_byte(p[front], newline)) ++front;
  uint64_t back = length;
  while (back > front && is_blank_byte(p[back - 1], newline)) --back;
  ByteSpanView(m, kWork.trimmed_span.offset).set(start + front, back - front);
  return back - front;
}

int64_t describe_short_request(const Memory& m, uint64_t received, int64_t head_end, int64_t total) {
  if (received == 0) return kIntakeNothingReceived;
  AreaText t(m, kWork.message);
  if (head_end >= 0) {
    uint64_t body_start = static_cast<uint64_t>(head_end) + kHeadTerminatorLength;
    t.text("The body ended after ").grouped_decimal(received - body_start);
    t.text(" of the ").grouped_decimal(static_cast<uint64_t>(total) - body_start);
    t.text(" bytes its Content-Length declared.");
  } else {
    t.text("The connection closed before the request headers ended.");
  }
  return refuse(m, kStatusBadRequest, t);
}

}  // namespace vh
