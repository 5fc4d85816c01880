#include "service/loop/serving.hpp"

#include <array>
#include <string_view>

#include "core/buffer.hpp"
#include "core/bytes.hpp"
#include "core/http_message.hpp"
#include "core/http_response.hpp"
#include "host/api/memory_map.hpp"
#include "service/contract/exchange.hpp"
#include "service/layout.hpp"
#include "service/loop/intake.hpp"
#include "service/loop/loop_state.hpp"
#include "service/loop/manifest.hpp"
#include "service/text.hpp"
#include "service/trusted/crypto_service.hpp"

namespace vh {
namespace {

using namespace service_layout;
using std::string_view;

constexpr int64_t kStatusRefused = 500;
constexpr int64_t kStatusNoRoom = 413;
constexpr int64_t kAppStatusMin = 200;
constexpr int64_t kAppStatusMax = 599;

constexpr string_view kHostRefusalName = "X-Host-Refusal: ";
constexpr string_view kHostPrefix = "X-Host-";

constexpr std::array<string_view, 8> kOwnNames{
    "Content-Length", "Content-Type",     "Connection",    "Transfer-Encoding",
    "Server-Timing",  "X-App-Code-Bytes", "X-Alloc-Bytes", "X-Memory-Cap-Bytes"};
constexpr std::array<string_view, 4> kSecurityHeaderNames{
    "X-Content-Type-Options", "Content-Security-Policy", "Referrer-Policy",
    "Strict-Transport-Security"};

struct Reason {
  int status;
  string_view text;
};
constexpr Reason kReasons[] = {
    {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
    {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
    {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
    {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
    {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
    {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"},
    {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
    {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {421, "Misdirected Request"},
    {422, "Unprocessable Content"}, {423, "Locked"}, {425, "Too Early"},
    {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
    {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
};
static_assert(std::size(kReasons) == 47);

TextConstant constant(string_view s) { return {s.data(), s.size()}; }

bool raw_equals_name(const uint8_t* p, uint64_t n, string_view name) {
  return raw_equal_ignore_case(p, n, reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

// "header line n".
AreaText& line_name(AreaText& r, uint64_t line_number) {
  return r.text("header line ").decimal(line_number);
}
// The name between backquotes, cut to its quotable length.
AreaText& quoted_name(AreaText& r, uint64_t name, uint64_t length) {
  return r.text("`").bytes(name, length < kQuotedNameMax ? length : kQuotedNameMax).text("`");
}
AreaText& range(AreaText& r, int64_t from, int64_t to) {
  return r.signed_decimal(from).text("..").signed_decimal(to);
}

// The reason of the request entry's results besides 0 and the faults.
struct EntryReason {
  int64_t result;
  string_view sentence;
};
constexpr EntryReason kEntryReasons[] = {
    {kEntryMalformedRequest, "malformed request"},
    {kEntryNoRoute, "no route"},
    {kEntryDidNotFit, "the response does not fit the span the host gave it"},
    {kEntryLayoutCollides, "the host's layout collides with the app's own constants"},
};

// The first breach of header line n, [line, cr) with its colon found, as the
// reason in r; false when the line is one the app may send.
bool line_breach(const Memory& m, AreaText& r, uint64_t n, uint64_t line, uint64_t cr) {
  const uint8_t* p = m.bytes(line, cr - line);
  const uint64_t content = cr - line;
  bool found = false;
  const uint64_t colon = raw_find_byte(p, content, ':', &found);
  if (!found) {
    line_name(r, n).text(" has no `:` between a name and a value");
    return true;
  }
  if (colon == 0) {
    line_name(r, n).text(" has an empty name");
    return true;
  }
  for (uint64_t i = 0; i < colon; ++i) {
    if (is_token_char(p[i])) continue;
    line_name(r, n).text(": its name is not an RFC 9110 token (byte 0x").hex_byte(p[i]);
    r.text(" at column ").decimal(i + 1).text(")");
    return true;
  }
  const uint64_t name_class = classify_app_header_name(m, line, colon);
  if (name_class != kHeaderNameApplications) {
    quoted_name(line_name(r, n).text(": "), line, colon).text(" is the host's to send, never the app's");
    if (name_class == kHeaderNameSecurity)
      r.text(" -- a service relaxes a security header in its declared security headers");
    return true;
  }
  for (uint64_t i = colon + 1; i < content; ++i) {
    const uint8_t b = p[i];
    if (http_is_value_char(b)) continue;
    quoted_name(line_name(r, n).text(" ("), line, colon).text("): its value holds ");
    if (b == '\r' || b == '\n') {
      r.text(b == '\r' ? "a bare CR at column " : "a bare LF at column ").decimal(i + 1);
      r.text(" -- a line break inside a value is how a header is injected");
    } else {
      r.text(b >= 0x7F ? "byte 0x" : "control byte 0x").hex_byte(b).text(" at column ").decimal(i + 1);
      if (b >= 0x7F) r.text(", outside visible ASCII");
    }
    return true;
  }
  return false;
}

// The first breach of the lines of the block [block, end), as the reason in r.
bool lines_breach(const Memory& m, AreaText& r, uint64_t block, uint64_t end) {
  uint64_t line = block;
  for (uint64_t n = 1; line < end; ++n) {
    if (n > kAppHeaderBlockMaxLines) {
      r.text("the app wrote more than ").decimal(kAppHeaderBlockMaxLines);
      r.text(" header lines, and this host sends at most ").decimal(kAppHeaderBlockMaxLines);
      return true;
    }
    const uint64_t cr = find_crlf(m, line, end);
    if (cr == end) {
      line_name(r, n).text(" does not end in CRLF -- every line of the block must, the last included");
      return true;
    }
    if (cr == line) {
      line_name(r, n).text(" is empty -- an empty line ends the head, so what follows it would be sent as body");
      return true;
    }
    if (line_breach(m, r, n, line, cr)) return true;
    line = cr + 2;
  }
  return false;
}

int64_t call_entry(const Memory& m, RequestEntry entry) {
  try {
    return entry(m);
  } catch (const Fault& f) {
    return -f.value();
  }
}

int64_t refuse_with_reason(const Memory& m, uint64_t network_channel, uint64_t length) {
  return send_refusal(m, network_channel, kStatusRefused, kWork.message.offset, 0,
                      kWork.message.offset, length);
}

}  // namespace

TextConstant status_reason_phrase(int64_t status) {
  for (const Reason& r : kReasons)
    if (r.status == status) return constant(r.text);
  return {"", 0};
}

TextConstant content_type_for_kind(int64_t content_kind) {
  if (content_kind == kContentKindJson) return constant("application/json; charset=utf-8");
  if (content_kind == kContentKindText) return constant("text/plain; charset=utf-8");
  return constant("text/html; charset=utf-8");
}

bool is_token_char(uint8_t b) {
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
  for (char c : string_view("!#$%&'*+-.^_`|~"))
    if (b == static_cast<uint8_t>(c)) return true;
  return false;
}

uint64_t classify_app_header_name(const Memory& m, uint64_t name, uint64_t length) {
  const uint8_t* p = m.bytes(name, length);
  if (length >= kHostPrefix.size() && raw_equals_name(p, kHostPrefix.size(), kHostPrefix))
    return kHeaderNameOwn;
  for (string_view n : kOwnNames)
    if (raw_equals_name(p, length, n)) return kHeaderNameOwn;
  for (string_view n : kSecurityHeaderNames)
    if (raw_equals_name(p, length, n)) return kHeaderNameSecurity;
  return kHeaderNameApplications;
}

uint64_t add_header_lines(const Memory& m, uint64_t msg, uint64_t block, uint64_t length) {
  const uint64_t end = block + length;
  const uint64_t ok = LoopState(m).address(LoopWord::kFlagByte);
  uint64_t added = 0;
  uint64_t line = block;
  while (line < end) {
    uint64_t cr = find_crlf(m, line, end);
    bool found = false;
    uint64_t colon = raw_find_byte(m.bytes(line, cr - line), cr - line, ':', &found);
    if (found) {
      uint64_t value_len = trim_span(m, line + colon + 1, cr - line - colon - 1, false);
      uint64_t value = ByteSpanView(m, kWork.trimmed_span.offset).offset();
      http_message_add_header(m, msg, line, colon, value, value_len, ok);
      ++added;
    }
    line = cr + 2;
  }
  return added;
}

uint64_t validate_app_header_block(const Memory& m, int64_t span_start, int64_t span_length,
                                   int64_t body_length) {
  RequestExchange x(m);
  const int64_t h = x.get(ExchangeWord::kHeaderLinesAddress);
  const int64_t k = x.get(ExchangeWord::kHeaderLinesLength);
  const int64_t p = span_start;
  AreaText r(m, kWork.message);
  if (k == 0) return 0;
  if (k < 0 || k > static_cast<int64_t>(kAppHeaderBlockMaxBytes)) {
    r.text("the app's header block is ").signed_decimal(k);
    return r.text(" bytes, and this host sends at most ").grouped_decimal(kAppHeaderBlockMaxBytes).length();
  }
  // The application's address can be anything: its end is formed without overflow.
  const int64_t h_end = static_cast<int64_t>(static_cast<uint64_t>(h) + static_cast<uint64_t>(k));
  if (h < p || h > p + span_length - k) {
    range(r.text("the app's header block at "), h, h_end).text(" is outside its response span ");
    return range(r, p, p + span_length).length();
  }
  if (h < p + body_length && p < h + k) {
    range(r.text("the app's header block at "), h, h + k).text(" overlaps its own body at ");
    return range(r, p, p + body_length).length();
  }
  const uint64_t block = static_cast<uint64_t>(h);
  m.bytes(block, static_cast<uint64_t>(k));
  return lines_breach(m, r, block, block + static_cast<uint64_t>(k)) ? r.length() : 0;
}

uint64_t describe_app_error(const Memory& m, int64_t result) {
  AreaText r(m, kWork.message);
  for (const EntryReason& e : kEntryReasons)
    if (e.result == result) return r.text(e.sentence).length();
  if (result < 0) return r.text("The request was refused.").length();
  return r.text("the app refused with ").signed_decimal(result).length();
}

int64_t send_response(const Memory& m, uint64_t network_channel) {
  ResponseDescriptor d(m);
  LoopState state(m);
  const uint64_t msg = kWork.response_message.offset;
  const uint64_t ok = state.address(LoopWord::kFlagByte);
  http_message_init(m, msg, kResponseHeaderSlots);

  // The fixed names and values, written where the message's spans can point.
  AreaText fields(m, kWork.response_fields);
  auto field = [&](string_view name, uint64_t value, uint64_t value_len) {
    const uint64_t at = fields.end();
    fields.text(name);
    http_message_add_header(m, msg, at, name.size(), value, value_len, ok);
  };
  auto text_here = [&](TextConstant t) {
    const uint64_t at = fields.end();
    fields.text(string_view(t.text, t.length));
    return at;
  };
  TextConstant type = content_type_for_kind(d.get(ResponseWord::kContentKind));
  uint64_t type_at = text_here(type);
  field("Content-Type", type_at, type.length);
  const uint64_t body_length = static_cast<uint64_t>(d.get(ResponseWord::kBodyLength));
  const uint64_t digits_at = fields.end();
  fields.decimal(body_length);
  field("Content-Length", digits_at, fields.end() - digits_at);
  add_header_lines(m, msg, static_cast<uint64_t>(d.get(ResponseWord::kAppBlockAddress)),
                   static_cast<uint64_t>(d.get(ResponseWord::kAppBlockLength)));
  add_header_lines(m, msg, kRegions.security_headers.offset,
                   static_cast<uint64_t>(manifest_get(m, kManifestSecurityHeadersLength)));
  add_header_lines(m, msg, static_cast<uint64_t>(d.get(ResponseWord::kOwnBlockAddress)),
                   static_cast<uint64_t>(d.get(ResponseWord::kOwnBlockLength)));
  uint64_t close_at = text_here(constant("close"));
  field("Connection", close_at, 5);
  const int64_t status = d.get(ResponseWord::kStatus);
  TextConstant reason = status_reason_phrase(status);
  uint64_t reason_at = text_here(reason);

  uint64_t head_length = http_write_response_head(m, msg, static_cast<uint64_t>(status), reason_at,
                                                  reason.length, kWork.response_head.offset,
                                                  kWork.response_head.size, ok);
  int64_t result = -1;
  // The answer to HEAD is the head as for GET, its Content-Length included, and no body.
  const bool head_request = state.get(LoopWord::kHeadRequest) != 0;
  if (m.load_u8(ok) == 1) {
    write_all(m, network_channel, kWork.response_head.offset, head_length);
    if (body_length != 0 && !head_request)
      write_all(m, network_channel, static_cast<uint64_t>(d.get(ResponseWord::kBodyAddress)),
                body_length);
    // The head once sent is not kept: its lines may carry a new session's cookie.
    m.fill(kWork.response_head.offset, head_length, 0);
    result = 0;
  }
  if (state.get(LoopWord::kDrainFlag) != 0) {
    state.set(LoopWord::kDrainFlag, 0);
    drain_connection_input(m, network_channel);
  }
  if (m.host_write(network_channel, kWork.response_head.offset, 0) < 0)
    raise_fault(FaultCode::kChannelFailed);
  return result;
}

int64_t send_text_response(const Memory& m, uint64_t network_channel, int64_t status,
                           uint64_t body, uint64_t body_length, uint64_t own_block,
                           uint64_t own_block_length) {
  ResponseDescriptor d(m);
  d.set(ResponseWord::kStatus, status);
  d.set(ResponseWord::kContentKind, kContentKindText);
  d.set(ResponseWord::kBodyAddress, static_cast<int64_t>(body));
  d.set(ResponseWord::kBodyLength, static_cast<int64_t>(body_length));
  d.set(ResponseWord::kAppBlockAddress, 0);
  d.set(ResponseWord::kAppBlockLength, 0);
  d.set(ResponseWord::kOwnBlockAddress, static_cast<int64_t>(own_block));
  d.set(ResponseWord::kOwnBlockLength, static_cast<int64_t>(own_block_length));
  return send_response(m, network_channel);
}

int64_t send_refusal(const Memory& m, uint64_t network_channel, int64_t status, uint64_t body,
                     uint64_t body_length, uint64_t reason, uint64_t reason_length) {
  AreaText line(m, kWork.own_line);
  line.text(kHostRefusalName).bytes(reason, reason_length).text("\r\n");
  return send_text_response(m, network_channel, status, body, body_length, line.start(), line.length());
}

namespace {

// Where one request's bytes lie and where its answer may go.
struct AnswerSpan {
  int64_t request_address, start, length, usable_end;
  // The answer's body may not reach past this.
  int64_t body_limit;
  bool in_receive_buffer;
};

AnswerSpan answer_span(const Memory& m, uint64_t request_length) {
  const int64_t rounded = static_cast<int64_t>(round_up8(request_length == 0 ? 1 : request_length));
  const int64_t request_buffer = manifest_get(m, kManifestCurrentRequestBuffer);
  const int64_t app_constants = manifest_get(m, kManifestAppConstantsStart);
  AnswerSpan a{};
  a.in_receive_buffer = request_buffer == static_cast<int64_t>(kRegions.receive_buffer.offset);
  int64_t top;
  if (a.in_receive_buffer) {
    a.request_address = static_cast<int64_t>(kLowArea.request_bytes.offset);
    if (app_constants != 0) {
      a.start = static_cast<int64_t>(kRegions.large_request_buffer.offset);
      top = app_constants;
    } else {
      a.start = a.request_address + rounded;
      top = manifest_small_memory_top(m);
    }
  } else {
    // Without a declared top, a large request has no room measured for an answer
    // and is refused as leaving none.
    a.request_address = request_buffer;
    a.start = request_buffer + rounded;
    top = app_constants;
  }
  a.usable_end = top - static_cast<int64_t>(kExchangeReserve);
  a.length = a.usable_end - a.start;
  a.body_limit = a.in_receive_buffer && app_constants == 0
                     ? static_cast<int64_t>(kRegions.large_request_buffer.offset)
                     : a.usable_end;
  return a;
}

// The first breach of the answer in the exchange, as the reason's length in
// the message area; 0 when it may be sent.
uint64_t answer_breach(const Memory& m, const AnswerSpan& a) {
  RequestExchange x(m);
  const int64_t b = x.get(ExchangeWord::kBodyLength);
  const int64_t s = x.get(ExchangeWord::kStatus);
  AreaText r(m, kWork.message);
  if (b < 0 || b > a.length || a.start + b > a.body_limit) {
    r.text("the app reported a response length of ").signed_decimal(b);
    return r.text(", outside its own span of ").signed_decimal(a.length).length();
  }
  if (s != 0 && (s < kAppStatusMin || s > kAppStatusMax)) {
    r.text("the app answered status ").signed_decimal(s).text(", and this host sends only ");
    return r.signed_decimal(kAppStatusMin).text("-").signed_decimal(kAppStatusMax).length();
  }
  return validate_app_header_block(m, a.start, a.length, b);
}

// The request laid out for the application, its entry called and its
// answer checked and sent (or refused).
int64_t answer_request(const Memory& m, RequestEntry entry, uint64_t network_channel,
                       uint64_t request_length, const AnswerSpan& a) {
  if (a.usable_end < a.start + static_cast<int64_t>(kExchangeReserve)) {
    const string_view body = "Request too large.";
    // The body and, after it in the message area, the reason.
    AreaText text(m, kWork.message);
    const uint64_t reason = text.text(body).end();
    text.text("the request does not leave room for a response");
    return send_refusal(m, network_channel, kStatusNoRoom, text.start(), body.size(), reason,
                        text.end() - reason);
  }

  m.fill(kRegions.low_area.offset, kRegions.low_area.size, 0);
  // Nothing an earlier request left with the crypto service carries over.
  crypto_service_reset(m, kRegions.service_area.offset);
  RequestExchange x(m);
  x.set(ExchangeWord::kRequestAddress, a.request_address);
  x.set(ExchangeWord::kRequestLength, static_cast<int64_t>(request_length));
  x.set(ExchangeWord::kSpanStart, a.start);
  x.set(ExchangeWord::kSpanLength, a.length);
  x.set(ExchangeWord::kUsableEnd, a.usable_end);
  x.set(ExchangeWord::kReserve, static_cast<int64_t>(kExchangeReserve));
  if (a.in_receive_buffer)
    m.move(kLowArea.request_bytes.offset, kRegions.receive_buffer.offset, request_length);

  const int64_t result = call_entry(m, entry);
  if (result != 0) return refuse_with_reason(m, network_channel, describe_app_error(m, result));
  if (uint64_t reason = answer_breach(m, a); reason != 0)
    return refuse_with_reason(m, network_channel, reason);

  const int64_t s = x.get(ExchangeWord::kStatus);
  ResponseDescriptor d(m);
  d.set(ResponseWord::kStatus, s == 0 ? 200 : s);
  d.set(ResponseWord::kContentKind, x.get(ExchangeWord::kContentKind));
  d.set(ResponseWord::kBodyAddress, a.start);
  d.set(ResponseWord::kBodyLength, x.get(ExchangeWord::kBodyLength));
  d.set(ResponseWord::kAppBlockAddress, x.get(ExchangeWord::kHeaderLinesAddress));
  d.set(ResponseWord::kAppBlockLength, x.get(ExchangeWord::kHeaderLinesLength));
  d.set(ResponseWord::kOwnBlockAddress, 0);
  d.set(ResponseWord::kOwnBlockLength, 0);
  return send_response(m, network_channel);
}

}  // namespace

int64_t serve_request(const Memory& m, RequestEntry entry, uint64_t network_channel,
                      uint64_t request_length, AfterEntry after) {
  if (try_serve_static(m, network_channel, request_length) == 1) return 1;
  const AnswerSpan a = answer_span(m, request_length);
  const int64_t sent = answer_request(m, entry, network_channel, request_length, a);
  // The application's copy of an ordinary request goes with its answer (a
  // large one is read where it was gathered, which intake's clearing takes).
  if (a.in_receive_buffer) {
    if (request_length > kLowArea.request_bytes.size) raise_fault(FaultCode::kBounds);
    m.fill(kLowArea.request_bytes.offset, request_length, 0);
  }
  // And what the application wrote for it, its answer's bytes among them.
  call_after_entry(m, after);
  return sent;
}

void wipe_finished_frames(const Memory& m) {
  // A zero-length call still names a valid place.
  if (m.host_write(kChannelStack, kRegions.receive_buffer.offset, 0) < 0) raise_fault(FaultCode::kChannelFailed);
}

void call_after_entry(const Memory& m, AfterEntry after) {
  if (after == nullptr) return;
  try {
    after(m);
  } catch (const Fault&) {
    // The next request or job begins by clearing the same places.
  }
}

}  // namespace vh
