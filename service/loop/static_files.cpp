#include "service/loop/static_files.hpp"

#include <string_view>

#include "core/buffer.hpp"
#include "core/bytes.hpp"
#include "core/hex.hpp"
#include "core/http_message.hpp"
#include "core/mime.hpp"
#include "host/api/memory_map.hpp"
#include "service/layout.hpp"
#include "service/loop/intake.hpp"
#include "service/loop/manifest.hpp"
#include "service/loop/serving.hpp"
#include "service/contract/store_request.hpp"
#include "service/text.hpp"

namespace vh {
namespace {

using namespace service_layout;

constexpr std::string_view kPrefix = "/static/";
constexpr std::string_view kErrorType = "text/plain; charset=utf-8";
constexpr std::string_view kNotFoundBody = "Not found.\r\n";
constexpr std::string_view kUnreadableBody = "That file could not be read.\r\n";
constexpr std::string_view kCharset = "; charset=utf-8";

// The head buffer: its ByteBuffer record, its status byte, then its bytes.
constexpr uint64_t kHeadRecord = kWork.static_response_head.offset;
constexpr uint64_t kHeadOk = kHeadRecord + kByteBufferRecordSize;
constexpr uint64_t kHeadData = kHeadOk + 8;
constexpr uint64_t kHeadCapacity = kWork.static_response_head.end() - kHeadData;
constexpr uint64_t kTypeKnownFlag = kWork.static_content_type.offset + 40;

// The reply's payload starts after its status and length words.
constexpr uint64_t kReplyPayload = kWork.static_reply.offset + kStoreReplyHeadBytes;

bool raw_equals(const uint8_t* p, uint64_t n, std::string_view text) {
  return n == text.size() && std::string_view(reinterpret_cast<const char*>(p), n) == text;
}

void append_text(const Memory& m, std::string_view text) {
  buffer_append_raw(m, kHeadRecord, text.data(), text.size(), kHeadOk);
}

// How far one request's answer wrote the responder's places that vary in
// length: the decoded name and the store's reply (the file's bytes, or an
// error body put where they would be).
struct StaticWrites {
  uint64_t name = 0;
  uint64_t reply = 0;
  void reached_reply(uint64_t n) { reply = n > reply ? n : reply; }
};

// Answers 404 or 500 with its fixed body, placed where a file's bytes would be.
uint64_t write_error(const Memory& m, uint64_t network, uint64_t status, bool head_only, StaticWrites& w) {
  std::string_view body = status == 404 ? kNotFoundBody : kUnreadableBody;
  m.copy_in(kWork.static_content_type.offset, kErrorType.data(), kErrorType.size());
  m.copy_in(kReplyPayload, body.data(), body.size());
  w.reached_reply(kStoreReplyHeadBytes + body.size());
  write_static_response(m, network, status, kWork.static_content_type.offset, kErrorType.size(),
                        kReplyPayload, body.size(), head_only, false);
  return 1;
}

// One store round trip for the decoded name; a failed call gives a reply
// whose received count is -1.
StoreReply store_call(const Memory& m, uint64_t store, uint64_t op, uint64_t name_length, StaticWrites& w) {
  const uint64_t request = kWork.static_store_request.offset;
  const uint64_t end =
      store_request_write(m, request, op, kWork.static_decoded_name.offset, name_length);
  const uint64_t reply = kWork.static_reply.offset;
  if (m.host_write(store, request, end - request) < 0) return {m, reply, -1};
  const int64_t received = m.host_read(store, reply, kWork.static_reply.size);
  if (received > 0) w.reached_reply(static_cast<uint64_t>(received));
  return {m, reply, received};
}

// Stat, then read: the status of the answer (200, 404 or 500); on 200 the
// file's bytes lie at the reply's payload and its size is answered in size.
uint64_t read_static_file(const Memory& m, uint64_t store, uint64_t name_length, uint64_t* size,
                          StaticWrites& w) {
  const StoreReply stat = store_call(m, store, kStoreOpStat, name_length, w);
  if (!stat.has_head()) return 500;
  if (stat.status() == kStoreStatusAbsent) return 404;
  if (stat.status() != kStoreStatusOk || stat.received_payload() < 8) return 500;
  // A file is served only when its whole read reply fits the reply buffer.
  const uint64_t stat_size = stat.payload_word(0);
  if (stat_size > kWork.static_reply.size ||
      kStoreReplyHeadBytes + round_up8(stat_size) > kWork.static_reply.size)
    return 500;

  const StoreReply read = store_call(m, store, kStoreOpRead, name_length, w);
  if (!read.has_head()) return 500;
  if (read.status() == kStoreStatusAbsent) return 404;
  *size = read.payload_length();
  // The file may have changed since the stat; its bytes must lie in the reply.
  if (read.status() != kStoreStatusOk || *size > read.received_payload()) return 500;
  return 200;
}

// The answer to a static request whose raw name is the given bytes of the
// receive buffer.
void answer_static(const Memory& m, uint64_t network_channel, uint64_t store_channel, uint64_t raw_name,
                   uint64_t raw_length, bool head_only, StaticWrites& w) {
  uint64_t name_length = 0;
  if (raw_length <= kStaticRawNameMax) {
    name_length = percent_decode_lenient(m, kRegions.receive_buffer.offset + raw_name, raw_length,
                                         kWork.static_decoded_name.offset);
    w.name = raw_length;
  }
  if (!static_name_is_valid(m, kWork.static_decoded_name.offset, name_length)) {
    write_error(m, network_channel, 404, head_only, w);
    return;
  }
  uint64_t size = 0;
  const uint64_t status = read_static_file(m, store_channel, name_length, &size, w);
  if (status != 200) {
    write_error(m, network_channel, status, head_only, w);
    return;
  }
  const uint64_t type_length =
      static_content_type(m, kWork.static_decoded_name.offset, name_length, kWork.static_content_type.offset);
  write_static_response(m, network_channel, 200, kWork.static_content_type.offset, type_length,
                        kReplyPayload, size, head_only, true);
}

// Once answered, the request leaves nothing in the responder's places: not
// its name (decoded, in the store request and in the type's text), not the
// head, not the file or the error body.
void clear_static_places(const Memory& m, const StaticWrites& w) {
  if (w.name > kWork.static_decoded_name.size || w.reply > kWork.static_reply.size) raise_fault(FaultCode::kBounds);
  m.fill(kWork.static_decoded_name.offset, w.name, 0);
  m.fill(kWork.static_content_type.offset, kWork.static_content_type.size, 0);
  m.fill(kWork.static_store_request.offset, kWork.static_store_request.size, 0);
  m.fill(kWork.static_response_head.offset, kWork.static_response_head.size, 0);
  m.fill(kWork.static_reply.offset, w.reply, 0);
}

}  // namespace

uint64_t handle_static_request(const Memory& m, uint64_t network_channel, uint64_t store_channel,
                               uint64_t request_length) {
  const uint64_t window =
      request_length < kStaticRequestLineWindow ? request_length : kStaticRequestLineWindow;
  // A request line that is not well-formed is no file's: the app refuses it.
  HttpRequestLine line;
  if (!received_request_line(m, window, &line) || line.error != kHttpErrorNone) return 0;
  const uint8_t* p = m.bytes(kRegions.receive_buffer.offset, window);
  const bool head_only = raw_equals(p, line.method_length, "HEAD");
  if (!head_only && !raw_equals(p, line.method_length, "GET")) return 0;
  const uint64_t target = line.target_start;
  bool found = false;
  const uint64_t path_length = raw_find_byte(p + target, line.target_length, '?', &found);
  if (path_length < kPrefix.size() || !raw_equals(p + target, kPrefix.size(), kPrefix)) return 0;

  StaticWrites writes;
  answer_static(m, network_channel, store_channel, target + kPrefix.size(), path_length - kPrefix.size(),
                head_only, writes);
  clear_static_places(m, writes);
  return 1;
}

uint64_t static_content_type(const Memory& m, uint64_t name, uint64_t name_length,
                             uint64_t output) {
  uint64_t n = content_type_for_path(m, name, name_length, output, kTypeKnownFlag);
  const uint8_t* type = m.bytes(output, n);
  constexpr std::string_view kText = "text/";
  if ((n >= kText.size() && raw_equals(type, kText.size(), kText)) ||
      raw_equals(type, n, "application/json")) {
    m.copy_in(output + n, kCharset.data(), kCharset.size());
    n += kCharset.size();
  }
  return n;
}

uint64_t write_static_response(const Memory& m, uint64_t network_channel, uint64_t status,
                               uint64_t type, uint64_t type_length, uint64_t body,
                               uint64_t body_length, bool head_only, bool no_store) {
  buffer_init_with_capacity(m, kHeadRecord, kHeadData, kHeadCapacity);
  m.store_u8(kHeadOk, 1);
  append_text(m, "HTTP/1.1 ");
  buffer_append_int(m, kHeadRecord, static_cast<int64_t>(status), 10, kHeadOk);
  append_text(m, " ");
  const TextConstant reason = status_reason_phrase(static_cast<int64_t>(status));
  append_text(m, std::string_view(reason.text, reason.length));
  append_text(m, "\r\nContent-Type: ");
  buffer_append(m, kHeadRecord, type, type_length, kHeadOk);
  append_text(m, "\r\nContent-Length: ");
  buffer_append_int(m, kHeadRecord, static_cast<int64_t>(body_length), 10, kHeadOk);
  append_text(m, "\r\n");
  buffer_append(m, kHeadRecord, kRegions.security_headers.offset,
                static_cast<uint64_t>(manifest_get(m, kManifestSecurityHeadersLength)), kHeadOk);
  if (no_store) append_text(m, "Cache-Control: no-store\r\n");
  append_text(m, "Connection: close\r\n\r\n");
  // Every piece has a fixed bound far below the head's capacity; a head that
  // still did not fit is not sent at all rather than sent cut short.
  if (m.load_u8(kHeadOk) != 1) return 0;
  if (!write_all(m, network_channel, kHeadData, buffer_length(m, kHeadRecord))) return 0;
  if (!head_only && body_length != 0) write_all(m, network_channel, body, body_length);
  return 1;
}

uint64_t percent_decode_lenient(const Memory& m, uint64_t input, uint64_t input_length,
                                uint64_t output) {
  const uint8_t* in = m.bytes(input, input_length);
  uint8_t* out = m.bytes(output, input_length);
  uint64_t n = 0;
  for (uint64_t i = 0; i < input_length; ++i) {
    if (in[i] == '%' && i + 2 < input_length) {
      if (hex_is_digit(in[i + 1]) && hex_is_digit(in[i + 2])) {
        out[n++] =
            static_cast<uint8_t>(hex_digit_value(in[i + 1]) * 16 + hex_digit_value(in[i + 2]));
        i += 2;
        continue;
      }
    }
    out[n++] = in[i];
  }
  return n;
}

uint64_t static_name_is_valid(const Memory& m, uint64_t name, uint64_t length) {
  if (length < 1 || length > kStaticNameMax) return 0;
  const uint8_t* p = m.bytes(name, length);
  if (p[0] == '.' || p[length - 1] == '.') return 0;
  for (uint64_t i = 0; i < length; ++i) {
    uint8_t b = p[i];
    bool allowed = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || ascii_is_digit(b) ||
                   b == '.' || b == '_' || b == '-';
    if (!allowed) return 0;
  }
  bool dot = false;
  const uint64_t base = raw_find_byte(p, length, '.', &dot);
  auto base_is = [&](std::string_view word) {
    return raw_equal_ignore_case(p, base, reinterpret_cast<const uint8_t*>(word.data()),
                                 word.size());
  };
  if (base_is("CON") || base_is("PRN") || base_is("AUX") || base_is("NUL")) return 0;
  if (base == 4 && ascii_is_digit(p[3]) &&
      (raw_equal_ignore_case(p, 3, reinterpret_cast<const uint8_t*>("COM"), 3) ||
       raw_equal_ignore_case(p, 3, reinterpret_cast<const uint8_t*>("LPT"), 3)))
    return 0;
  return 1;
}

}  // namespace vh
