#include "service/serving.hpp"

#include <array>
#include <string_view>

#include "core/buffer.hpp"
#include "core/bytes.hpp"
#include "core/http_message.hpp"
#include "core/http_response.hpp"
#include "host/api/memory_map.hpp"
#include "service/crypto_service.hpp"
#include "service/host_state.hpp"
#include "service/intake.hpp"
#include "service/manifest.hpp"
#include "service/text.hpp"

namespace vh {
namespace {

using namespace memory_map;
using std::string_view;

constexpr int64_t kStatusRefused = 500;
constexpr int64_t kStatusNoRoom = 413;
constexpr int64_t kAppStatusMin = 200;
constexpr int64_t kAppStatusMax = 599;

constexpr string_view kHostRefusalName = "X-Host-Refusal: ";
constexpr string_view kHostPrefix = "X-Host-";
// In the host-line area the no-room reason is written from here, and the line
// built from its start.
constexpr uint64_t kHostLineReasonAt = kHostLineArea.offset + kHostLineArea.size / 2;

constexpr std::array<string_view, 8> kHostsOwnNames{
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

uint64_t put_constant(const Memory& m, uint64_t cursor, TextConstant t) {
  return put_text(m, cursor, string_view(t.text, t.length));
}

// Reasons are written from the start of the message area; answers the length.
uint64_t reason_length(uint64_t cursor) { return cursor - kMessageArea.offset; }

// "header line n".
uint64_t put_line_name(const Memory& m, uint64_t cursor, uint64_t line_number) {
  cursor = put_text(m, cursor, "header line ");
  return put_decimal(m, cursor, line_number);
}
// The name between backquotes, cut to its quotable length.
uint64_t put_quoted_name(const Memory& m, uint64_t cursor, uint64_t name, uint64_t length) {
  cursor = put_text(m, cursor, "`");
  cursor = put_bytes(m, cursor, name, length < kQuotedNameMax ? length : kQuotedNameMax);
  return put_text(m, cursor, "`");
}

uint64_t put_range(const Memory& m, uint64_t cursor, int64_t from, int64_t to) {
  cursor = put_signed_decimal(m, cursor, from);
  cursor = put_text(m, cursor, "..");
  return put_signed_decimal(m, cursor, to);
}

int64_t call_entry(const Memory& m, RequestEntry entry) {
  try {
    return entry(m);
  } catch (const Fault& f) {
    return -f.value();
  }
}

int64_t refuse_with_reason(const Memory& m, uint64_t network_channel, uint64_t length) {
  return send_refusal(m, network_channel, kStatusRefused, kMessageArea.offset, 0,
                      kMessageArea.offset, length);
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
    return kHeaderNameHosts;
  for (string_view n : kHostsOwnNames)
    if (raw_equals_name(p, length, n)) return kHeaderNameHosts;
  for (string_view n : kSecurityHeaderNames)
    if (raw_equals_name(p, length, n)) return kHeaderNameSecurity;
  return kHeaderNameApplications;
}

uint64_t add_header_lines(const Memory& m, uint64_t msg, uint64_t block, uint64_t length) {
  const uint64_t end = block + length;
  const uint64_t ok = HostState(m).address(HostStateWord::kFlagByte);
  uint64_t added = 0;
  uint64_t line = block;
  while (line < end) {
    uint64_t cr = find_crlf(m, line, end);
    bool found = false;
    uint64_t colon = raw_find_byte(m.bytes(line, cr - line), cr - line, ':', &found);
    if (found) {
      uint64_t value_len = trim_span(m, line + colon + 1, cr - line - colon - 1, false);
      uint64_t value = ByteSpanView(m, kTrimmedSpan.offset).offset();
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
  uint64_t c = kMessageArea.offset;
  if (k == 0) return 0;
  if (k < 0 || k > static_cast<int64_t>(kAppHeaderBlockMaxBytes)) {
    c = put_text(m, c, "the app's header block is ");
    c = put_signed_decimal(m, c, k);
    c = put_text(m, c, " bytes, and this host sends at most 8,192");
    return reason_length(c);
  }
  // The application's address can be anything: its end is formed without overflow.
  const int64_t h_end = static_cast<int64_t>(static_cast<uint64_t>(h) + static_cast<uint64_t>(k));
  if (h < p || h > p + span_length - k) {
    c = put_text(m, c, "the app's header block at ");
    c = put_range(m, c, h, h_end);
    c = put_text(m, c, " is outside its response span ");
    c = put_range(m, c, p, p + span_length);
    return reason_length(c);
  }
  if (h < p + body_length && p < h + k) {
    c = put_text(m, c, "the app's header block at ");
    c = put_range(m, c, h, h + k);
    c = put_text(m, c, " overlaps its own body at ");
    c = put_range(m, c, p, p + body_length);
    return reason_length(c);
  }
  const uint64_t block = static_cast<uint64_t>(h);
  const uint64_t end = block + static_cast<uint64_t>(k);
  const uint8_t* base = m.bytes(block, static_cast<uint64_t>(k));
  uint64_t line = block;
  for (uint64_t n = 1;; ++n) {
    if (n > kAppHeaderBlockMaxLines) {
      c = put_text(m, c, "the app wrote more than 32 header lines, and this host sends at most 32");
      return reason_length(c);
    }
    uint64_t cr = find_crlf(m, line, end);
    if (cr == end) {
      c = put_line_name(m, c, n);
      c = put_text(m, c, " does not end in CRLF -- every line of the block must, the last included");
      return reason_length(c);
    }
    if (cr == line) {
      c = put_line_name(m, c, n);
      c = put_text(m, c,
                   " is empty -- an empty line ends the head, so what follows it would be sent as "
                   "body");
      return reason_length(c);
    }
    const uint8_t* lp = base + (line - block);
    const uint64_t content = cr - line;
    bool found = false;
    uint64_t colon = raw_find_byte(lp, content, ':', &found);
    if (!found) {
      c = put_line_name(m, c, n);
      c = put_text(m, c, " has no `:` between a name and a value");
      return reason_length(c);
    }
    if (colon == 0) {
      c = put_line_name(m, c, n);
      c = put_text(m, c, " has an empty name");
      return reason_length(c);
    }
    for (uint64_t i = 0; i < colon; ++i) {
      if (!is_token_char(lp[i])) {
        c = put_line_name(m, c, n);
        c = put_text(m, c, ": its name is not an RFC 9110 token (byte 0x");
        c = put_hex_byte(m, c, lp[i]);
        c = put_text(m, c, " at column ");
        c = put_decimal(m, c, i + 1);
        c = put_text(m, c, ")");
        return reason_length(c);
      }
    }
    uint64_t name_class = classify_app_header_name(m, line, colon);
    if (name_class != kHeaderNameApplications) {
      c = put_line_name(m, c, n);
      c = put_text(m, c, ": ");
      c = put_quoted_name(m, c, line, colon);
      c = put_text(m, c, " is the host's to send, never the app's");
      if (name_class == kHeaderNameSecurity)
        c = put_text(m, c, " -- a service relaxes a security header in its declared security headers");
      return reason_length(c);
    }
    for (uint64_t i = colon + 1; i < content; ++i) {
      uint8_t b = lp[i];
      if (http_is_value_char(b)) continue;
      c = put_line_name(m, c, n);
      c = put_text(m, c, " (");
      c = put_quoted_name(m, c, line, colon);
      c = put_text(m, c, "): its value holds ");
      if (b == '\r' || b == '\n') {
        c = put_text(m, c, b == '\r' ? "a bare CR at column " : "a bare LF at column ");
        c = put_decimal(m, c, i + 1);
        c = put_text(m, c, " -- a line break inside a value is how a header is injected");
      } else {
        c = put_text(m, c, b >= 0x7F ? "byte 0x" : "control byte 0x");
        c = put_hex_byte(m, c, b);
        c = put_text(m, c, " at column ");
        c = put_decimal(m, c, i + 1);
        if (b >= 0x7F) c = put_text(m, c, ", outside visible ASCII");
      }
      return reason_length(c);
    }
    line = cr + 2;
    if (line >= end) return 0;
  }
}

uint64_t describe_app_error(const Memory& m, int64_t result) {
  uint64_t c = kMessageArea.offset;
  switch (result) {
    case 1: c = put_text(m, c, "malformed request"); break;
    case 2: c = put_text(m, c, "no route"); break;
    case 3: c = put_text(m, c, "the response does not fit the span the host gave it"); break;
    case 4: c = put_text(m, c, "the host's layout collides with the app's own constants"); break;
    default:
      if (result < 0) {
        c = put_text(m, c, "The request was refused.");
      } else {
        c = put_text(m, c, "the app refused with ");
        c = put_signed_decimal(m, c, result);
      }
  }
  return reason_length(c);
}

int64_t send_response(const Memory& m, uint64_t network_channel) {
  ResponseDescriptor d(m);
  HostState state(m);
  const uint64_t msg = kResponseMessage.offset;
  const uint64_t ok = state.address(HostStateWord::kFlagByte);
  http_message_init(m, msg, kResponseHeaderSlots);

  // The fixed names and values, written where the message's spans can point.
  uint64_t c = kResponseFieldText.offset;
  auto field = [&](string_view name, uint64_t value, uint64_t value_len) {
    uint64_t at = c;
    c = put_text(m, c, name);
    http_message_add_header(m, msg, at, name.size(), value, value_len, ok);
  };
  auto text_here = [&](TextConstant t) {
    uint64_t at = c;
    c = put_constant(m, c, t);
    return at;
  };
  TextConstant type = content_type_for_kind(d.get(ResponseWord::kContentKind));
  uint64_t type_at = text_here(type);
  field("Content-Type", type_at, type.length);
  const uint64_t body_length = static_cast<uint64_t>(d.get(ResponseWord::kBodyLength));
  uint64_t digits_at = c;
  c = put_decimal(m, c, body_length);
  field("Content-Length", digits_at, c - digits_at);
  add_header_lines(m, msg, static_cast<uint64_t>(d.get(ResponseWord::kAppBlockAddress)),
                   static_cast<uint64_t>(d.get(ResponseWord::kAppBlockLength)));
  add_header_lines(m, msg, kSecurityHeaderBlock.offset,
                   static_cast<uint64_t>(manifest_get(m, kManifestSecurityHeadersLength)));
  add_header_lines(m, msg, static_cast<uint64_t>(d.get(ResponseWord::kHostBlockAddress)),
                   static_cast<uint64_t>(d.get(ResponseWord::kHostBlockLength)));
  uint64_t close_at = text_here(constant("close"));
  field("Connection", close_at, 5);
  const int64_t status = d.get(ResponseWord::kStatus);
  TextConstant reason = status_reason_phrase(status);
  uint64_t reason_at = text_here(reason);

  uint64_t head_length = http_write_response_head(m, msg, static_cast<uint64_t>(status), reason_at,
                                                  reason.length, kResponseHeadArea.offset,
                                                  kResponseHeadArea.size, ok);
  int64_t result = -1;
  // The answer to HEAD is the head as for GET, its Content-Length included, and no body.
  const bool head_request = state.get(HostStateWord::kHeadRequest) != 0;
  if (m.load_u8(ok) == 1) {
    write_all(m, network_channel, kResponseHeadArea.offset, head_length);
    if (body_length != 0 && !head_request)
      write_all(m, network_channel, static_cast<uint64_t>(d.get(ResponseWord::kBodyAddress)),
                body_length);
    result = 0;
  }
  if (state.get(HostStateWord::kDrainFlag) != 0) {
    state.set(HostStateWord::kDrainFlag, 0);
    drain_connection_input(m, network_channel);
  }
  if (m.host_write(network_channel, kResponseHeadArea.offset, 0) < 0)
    raise_fault(FaultCode::kChannelFailed);
  return result;
}

int64_t send_text_response(const Memory& m, uint64_t network_channel, int64_t status,
                           uint64_t body, uint64_t body_length, uint64_t host_block,
                           uint64_t host_block_length) {
  ResponseDescriptor d(m);
  d.set(ResponseWord::kStatus, status);
  d.set(ResponseWord::kContentKind, kContentKindText);
  d.set(ResponseWord::kBodyAddress, static_cast<int64_t>(body));
  d.set(ResponseWord::kBodyLength, static_cast<int64_t>(body_length));
  d.set(ResponseWord::kAppBlockAddress, 0);
  d.set(ResponseWord::kAppBlockLength, 0);
  d.set(ResponseWord::kHostBlockAddress, static_cast<int64_t>(host_block));
  d.set(ResponseWord::kHostBlockLength, static_cast<int64_t>(host_block_length));
  return send_response(m, network_channel);
}

int64_t send_refusal(const Memory& m, uint64_t network_channel, int64_t status, uint64_t body,
                     uint64_t body_length, uint64_t reason, uint64_t reason_length) {
  uint64_t c = put_text(m, kHostLineArea.offset, kHostRefusalName);
  c = put_bytes(m, c, reason, reason_length);
  c = put_text(m, c, "\r\n");
  return send_text_response(m, network_channel, status, body, body_length, kHostLineArea.offset,
                            c - kHostLineArea.offset);
}

int64_t serve_request(const Memory& m, RequestEntry entry, uint64_t network_channel,
                      uint64_t request_length) {
  if (try_serve_static(m, network_channel, request_length) == 1) return 1;

  const int64_t rounded = static_cast<int64_t>(round_up8(request_length == 0 ? 1 : request_length));
  const int64_t request_buffer = manifest_get(m, kManifestCurrentRequestBuffer);
  const int64_t app_constants = manifest_get(m, kManifestAppConstantsStart);
  const bool in_receive_buffer = request_buffer == static_cast<int64_t>(kReceiveBuffer.offset);
  int64_t request_address, span_start, top;
  int64_t body_limit;
  if (in_receive_buffer) {
    request_address = static_cast<int64_t>(kRequestBytesOffset);
    if (app_constants != 0) {
      span_start = static_cast<int64_t>(kLargeRequestBuffer.offset);
      top = app_constants;
    } else {
      span_start = request_address + rounded;
      top = manifest_small_memory_top(m);
    }
  } else {
    // Without a declared top, a large request has no room measured for an answer
    // and is refused as leaving none.
    request_address = request_buffer;
    span_start = request_buffer + rounded;
    top = app_constants;
  }
  const int64_t usable_end = top - static_cast<int64_t>(kExchangeReserve);
  const int64_t span_length = usable_end - span_start;
  body_limit = in_receive_buffer && app_constants == 0
                   ? static_cast<int64_t>(kLargeRequestBuffer.offset)
                   : usable_end;
  if (usable_end < span_start + static_cast<int64_t>(kExchangeReserve)) {
    const string_view body = "Request too large.";
    uint64_t reason_end = put_text(m, kHostLineReasonAt, "the request does not leave room for a response");
    put_text(m, kMessageArea.offset, body);
    return send_refusal(m, network_channel, kStatusNoRoom, kMessageArea.offset, body.size(),
                        kHostLineReasonAt, reason_end - kHostLineReasonAt);
  }

  m.fill(kLowArea.offset, kLowArea.size, 0);
  // Nothing an earlier request left with the crypto service carries over.
  crypto_service_reset(m, kServiceArea.offset);
  RequestExchange x(m);
  x.set(ExchangeWord::kRequestAddress, request_address);
  x.set(ExchangeWord::kRequestLength, static_cast<int64_t>(request_length));
  x.set(ExchangeWord::kSpanStart, span_start);
  x.set(ExchangeWord::kSpanLength, span_length);
  x.set(ExchangeWord::kUsableEnd, usable_end);
  x.set(ExchangeWord::kReserve, static_cast<int64_t>(kExchangeReserve));
  if (in_receive_buffer) m.move(kRequestBytesOffset, kReceiveBuffer.offset, request_length);

  int64_t r = call_entry(m, entry);
  if (r != 0) return refuse_with_reason(m, network_channel, describe_app_error(m, r));

  const int64_t b = x.get(ExchangeWord::kBodyLength);
  const int64_t s = x.get(ExchangeWord::kStatus);
  if (b < 0 || b > span_length || span_start + b > body_limit) {
    uint64_t c = put_text(m, kMessageArea.offset, "the app reported a response length of ");
    c = put_signed_decimal(m, c, b);
    c = put_text(m, c, ", outside its own span of ");
    c = put_signed_decimal(m, c, span_length);
    return refuse_with_reason(m, network_channel, reason_length(c));
  }
  if (s != 0 && (s < kAppStatusMin || s > kAppStatusMax)) {
    uint64_t c = put_text(m, kMessageArea.offset, "the app answered status ");
    c = put_signed_decimal(m, c, s);
    c = put_text(m, c, ", and this host sends only 200-599");
    return refuse_with_reason(m, network_channel, reason_length(c));
  }
  uint64_t bad_block = validate_app_header_block(m, span_start, span_length, b);
  if (bad_block != 0) return refuse_with_reason(m, network_channel, bad_block);

  ResponseDescriptor d(m);
  d.set(ResponseWord::kStatus, s == 0 ? 200 : s);
  d.set(ResponseWord::kContentKind, x.get(ExchangeWord::kContentKind));
  d.set(ResponseWord::kBodyAddress, span_start);
  d.set(ResponseWord::kBodyLength, b);
  d.set(ResponseWord::kAppBlockAddress, x.get(ExchangeWord::kHeaderLinesAddress));
  d.set(ResponseWord::kAppBlockLength, x.get(ExchangeWord::kHeaderLinesLength));
  d.set(ResponseWord::kHostBlockAddress, 0);
  d.set(ResponseWord::kHostBlockLength, 0);
  return send_response(m, network_channel);
}

}  // namespace vh
