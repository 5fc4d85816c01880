// Request intake: reads one HTTP/1.1 request from the network channel into the
// receive buffer (or, when larger, the large-request buffer), finds where its
// head ends and how long its body is, and refuses what it will not pass on
// with a plain-language text in the message area.
#pragma once

#include <cstdint>

#include "core/http_message.hpp"
#include "core/memory.hpp"

namespace vh {

inline constexpr int64_t kIntakeComplete = 0;
inline constexpr int64_t kIntakeNothingReceived = -1;
inline constexpr int64_t kStatusBadRequest = 400;
inline constexpr int64_t kStatusPayloadTooLarge = 413;
inline constexpr int64_t kStatusVersionNotSupported = 505;

// What find_content_length and parse_content_length_value answer for a value
// that is not plain digits, and for two Content-Length fields that differ.
inline constexpr uint64_t kContentLengthMalformed = ~uint64_t{0};
inline constexpr uint64_t kContentLengthConflict = ~uint64_t{0} - 1;

// The head must end within the connection's first 5 seconds (the host ends
// its receives then); a body has that long and then this much time per byte
// more: any browser on loopback sends many times faster.
inline constexpr uint64_t kBodyFloorBytesPerSecond = 1'048'576;
// The time a body of that many bytes gets beyond the head's, in ClockTicks.
uint64_t body_ticks(uint64_t content_length);

// 0, 400, 413, 505 or -1; writes the manifest's current_request_buffer and
// the loop state's request length, refusal-text length and HEAD flag.
int64_t read_request(const Memory& m, uint64_t network_channel);
// Zero-fills what the last read_request received, in the receive buffer and
// in the buffer it gathered a large request in, as far as it wrote each:
// once the request is answered (or refused, or served as a file), none of
// its bytes stay where they arrived.
void clear_received(const Memory& m);

// The request line at the start of the receive buffer: the bytes before the
// first CR LF that ends within its first `within` bytes, split into its
// parts; false when no CR LF ends there.
bool received_request_line(const Memory& m, uint64_t within, HttpRequestLine* line);

int64_t find_head_end(const Memory& m, uint64_t received);
// The body's length that every Content-Length line of the head declares (0
// with none), or one of the two answers above.
uint64_t find_content_length(const Memory& m, int64_t head_end);
// Plain digits between blanks; more than 18 digits answer 999,999,999,999,999,999.
uint64_t parse_content_length_value(const Memory& m, uint64_t start, uint64_t length);
bool trimmed_name_equals(const Memory& m, uint64_t start, uint64_t length, const char* name,
                         uint64_t name_length);
uint64_t find_crlf(const Memory& m, uint64_t start, uint64_t end);
uint64_t trim_span(const Memory& m, uint64_t start, uint64_t length, bool newline);
int64_t describe_short_request(const Memory& m, uint64_t received, int64_t head_end, int64_t total);

}  // namespace vh
