// Serving one request: the RequestExchange laid out for the application, the
// checks of what it answered, and the one response written on the connection
// (the intake and rate-limit refusals go through the same writer).
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "service/contract/exchange.hpp"

namespace vh {

inline constexpr uint64_t kAppHeaderBlockMaxBytes = 8'192;
inline constexpr uint64_t kAppHeaderBlockMaxLines = 32;
inline constexpr uint64_t kExchangeReserve = 64;
inline constexpr uint64_t kResponseHeaderSlots = 48;
// A name the application sent is quoted in a refusal reason up to this length.
inline constexpr uint64_t kQuotedNameMax = 64;

enum HeaderNameClass : uint64_t {
  kHeaderNameApplications = 0,
  kHeaderNameOwn = 1,
  kHeaderNameSecurity = 2,
};

// The request answered (by the static responder or the application) and its
// connection closed; then, unless the static responder answered, the
// application's after entry.
int64_t serve_request(const Memory& m, RequestEntry entry, uint64_t network_channel,
                      uint64_t request_length, AfterEntry after = nullptr);
// Calls the application's after entry, when there is one; a fault inside it
// ends it there and nothing else.
void call_after_entry(const Memory& m, AfterEntry after);
// Has the host zero-fill the stack below the caller down to the
// application's stack limit: what the frames of intake, the application and
// the host's calls for them left there once a connection or job is done. A
// failed channel call is a fault (code 3).
void wipe_finished_frames(const Memory& m);
int64_t send_response(const Memory& m, uint64_t network_channel);
int64_t send_text_response(const Memory& m, uint64_t network_channel, int64_t status,
                           uint64_t body, uint64_t body_length, uint64_t own_block,
                           uint64_t own_block_length);
int64_t send_refusal(const Memory& m, uint64_t network_channel, int64_t status, uint64_t body,
                     uint64_t body_length, uint64_t reason, uint64_t reason_length);

uint64_t describe_app_error(const Memory& m, int64_t result);
uint64_t validate_app_header_block(const Memory& m, int64_t span_start, int64_t span_length,
                                   int64_t body_length);
uint64_t classify_app_header_name(const Memory& m, uint64_t name, uint64_t length);
bool is_token_char(uint8_t byte);
uint64_t add_header_lines(const Memory& m, uint64_t msg, uint64_t block, uint64_t length);

struct TextConstant {
  const char* text;
  uint64_t length;
};
TextConstant status_reason_phrase(int64_t status);
TextConstant content_type_for_kind(int64_t content_kind);

// Offered each request before the application; 1 when it answered (and the
// connection was closed), 0 otherwise.
uint64_t try_serve_static(const Memory& m, uint64_t network_channel, uint64_t request_length);
// Discards what the client still sends after a refusal; answers the bytes read.
uint64_t drain_connection_input(const Memory& m, uint64_t network_channel);

}  // namespace vh
