#include "service/loop/intake.hpp"

#include <string_view>

#include "core/buffer.hpp"
#include "core/bytes.hpp"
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
constexpr char kContentLengthName[] = "Content-Length";

// Ends intake with a refusal whose text is in the message area.
int64_t refuse(const Memory& m, int64_t status, AreaText& text) {
  text.text(kNothingPassed);
  LoopState(m).set(LoopWord::kRefusalTextLength, static_cast<int64_t>(text.length()));
  return status;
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

}  // namespace

int64_t read_request(const Memory& m, uint64_t network_channel) {
  LoopState state(m);
  uint64_t buffer = kRegions.receive_buffer.offset;
  uint64_t capacity = kRegions.receive_buffer.size;
  uint64_t received = 0;
  int64_t head_end = -1;
  int64_t total = -1;
  int64_t result = kIntakeComplete;
  state.set(LoopWord::kRequestLength, 0);
  state.set(LoopWord::kRefusalTextLength, 0);
  for (;;) {
    if (received == capacity) {
      result = refuse_head_too_long(m);
      break;
    }
    int64_t n = read_or_fault(m, network_channel, buffer + received, capacity - received);
    if (n == 0) {
      result = describe_short_request(m, received, head_end, total);
      break;
    }
    received += static_cast<uint64_t>(n);
    if (head_end < 0) {
      head_end = find_head_end(m, received);
      if (head_end >= 0) {
        uint64_t content_length = find_content_length(m, head_end);
        total = head_end + static_cast<int64_t>(kHeadTerminatorLength + content_length);
        int64_t max_body = manifest_get(m, kManifestMaxBodyBytes);
        uint64_t large = static_cast<uint64_t>(manifest_get(m, kManifestLargeRequestBuffer));
        if (max_body <= 0) {
          if (total > static_cast<int64_t>(kRegions.receive_buffer.size)) {
            result = refuse_total(m, total);
            break;
          }
        } else if (content_length > static_cast<uint64_t>(max_body)) {
          result = refuse_body(m, content_length, max_body);
          break;
        } else if (static_cast<uint64_t>(total) > capacity) {
          // Without a large-request buffer a request past the receive buffer
          // would run over the areas after it: refused.
          if (large == 0) {
            result = refuse_total(m, total);
            break;
          }
          if (large != buffer) {
            m.move(large, buffer, received);
            buffer = large;
          }
          capacity = static_cast<uint64_t>(total);
        }
      }
    }
    if (head_end >= 0 && received >= static_cast<uint64_t>(total)) {
      state.set(LoopWord::kRequestLength, total);
      break;
    }
  }
  manifest_set(m, kManifestCurrentRequestBuffer, static_cast<int64_t>(buffer));
  return result;
}

int64_t find_head_end(const Memory& m, uint64_t received) {
  static constexpr uint8_t kTerminator[] = {'\r', '\n', '\r', '\n'};
  bool found = false;
  uint64_t at = raw_find_subrange(m.bytes(kRegions.receive_buffer.offset, received), received, kTerminator,
                                  kHeadTerminatorLength, &found);
  return found ? static_cast<int64_t>(at) : -1;
}

uint64_t find_content_length(const Memory& m, int64_t head_end) {
  const uint64_t end = kRegions.receive_buffer.offset + static_cast<uint64_t>(head_end);
  const uint8_t* base = m.bytes(kRegions.receive_buffer.offset, static_cast<uint64_t>(head_end));
  uint64_t line = kRegions.receive_buffer.offset;
  while (line < end) {
    uint64_t line_end = find_crlf(m, line, end);
    bool found = false;
    uint64_t colon = raw_find_byte(base + (line - kRegions.receive_buffer.offset), line_end - line, ':', &found);
    if (found && trimmed_name_equals(m, line, colon, kContentLengthName,
                                     sizeof kContentLengthName - 1))
      return parse_content_length_value(m, line + colon + 1, line_end - line - colon - 1);
    line = line_end + 2;
  }
  return 0;
}

uint64_t parse_content_length_value(const Memory& m, uint64_t start, uint64_t length) {
  uint64_t n = trim_span(m, start, length, true);
  uint64_t at = ByteSpanView(m, kWork.trimmed_span.offset).offset();
  const uint8_t* p = m.bytes(at, n);
  if (n == 0 || p[0] == '-') return 0;
  uint64_t i = p[0] == '+' ? 1 : 0;
  if (i == n) return 0;
  uint64_t value = 0;
  for (uint64_t k = i; k < n; ++k) {
    if (!ascii_is_digit(p[k])) return 0;
    if (k - i < kContentLengthMaxDigits) value = value * 10 + (p[k] - '0');
  }
  return n - i > kContentLengthMaxDigits ? kContentLengthTooMany : value;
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
