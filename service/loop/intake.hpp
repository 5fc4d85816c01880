// Request intake: reads one HTTP/1.1 request from the network channel into the
// receive buffer (or, when larger, the large-request buffer), finds where its
// head ends and how long its body is, and refuses what it will not pass on
// with a plain-language text in the message area.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

inline constexpr int64_t kIntakeComplete = 0;
inline constexpr int64_t kIntakeNothingReceived = -1;
inline constexpr int64_t kStatusBadRequest = 400;
inline constexpr int64_t kStatusPayloadTooLarge = 413;

// 0, 400, 413 or -1; writes the manifest's current_request_buffer and the
// loop state's request length and refusal-text length.
int64_t read_request(const Memory& m, uint64_t network_channel);

int64_t find_head_end(const Memory& m, uint64_t received);
uint64_t find_content_length(const Memory& m, int64_t head_end);
uint64_t parse_content_length_value(const Memory& m, uint64_t start, uint64_t length);
bool trimmed_name_equals(const Memory& m, uint64_t start, uint64_t length, const char* name,
                         uint64_t name_length);
uint64_t find_crlf(const Memory& m, uint64_t start, uint64_t end);
uint64_t trim_span(const Memory& m, uint64_t start, uint64_t length, bool newline);
int64_t describe_short_request(const Memory& m, uint64_t received, int64_t head_end, int64_t total);

}  // namespace vh
