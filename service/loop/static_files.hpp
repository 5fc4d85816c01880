// The static responder: GET and HEAD under "/static/" are answered from the
// static store before the application sees them, with one of three answers:
// 200 with the file, 404 "Not found." or 500 "That file could not be read.".
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

// The request line, its CR LF with it, is looked for within this many bytes
// of the request.
inline constexpr uint64_t kStaticRequestLineWindow = 2'048;
// A raw name longer than this is not decoded and counts as empty.
inline constexpr uint64_t kStaticRawNameMax = 400;
inline constexpr uint64_t kStaticNameMax = 128;

// With the received request at the start of the receive buffer: 0 when it is
// not a static-file request (nothing was sent), 1 when a complete response
// was written. A store that cannot be read is answered with 500, never a fault.
uint64_t handle_static_request(const Memory& m, uint64_t network_channel, uint64_t store_channel,
                               uint64_t request_length);

// The name's media type, with "; charset=utf-8" for text/* and
// application/json; answers the length written (at most 39 bytes).
uint64_t static_content_type(const Memory& m, uint64_t name, uint64_t name_length, uint64_t output);

// Builds the head (status line, type, length, the security headers, the
// optional no-store line, "Connection: close") and writes it, then the body
// unless head_only is set or the body is empty.
uint64_t write_static_response(const Memory& m, uint64_t network_channel, uint64_t status,
                               uint64_t type, uint64_t type_length, uint64_t body,
                               uint64_t body_length, bool head_only, bool no_store);

// Copies input to output, replacing "%" and two hex digits by the byte they
// name; any other "%" stays. Answers the output length (at most the input's).
uint64_t percent_decode_lenient(const Memory& m, uint64_t input, uint64_t input_length,
                                uint64_t output);

// The file stores' name rule: 1 to 128 bytes of letters, digits, ".", "_" and
// "-", not beginning or ending with ".", and no reserved device base name.
uint64_t static_name_is_valid(const Memory& m, uint64_t name, uint64_t length);

}  // namespace vh
