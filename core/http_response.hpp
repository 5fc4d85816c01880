// The head of an HTTP/1.1 response: header fields gathered as spans in an
// HttpMessage, checked as a whole and written in one all-or-nothing step, and
// the unsigned decimal writer used for the status code and other numbers.
//
// ok_out is the offset of one byte that receives 1 or 0.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

inline constexpr uint64_t kHttpStatusMin = 100;
inline constexpr uint64_t kHttpStatusMax = 599;
// The largest number of decimal digits of an unsigned 64-bit value.
inline constexpr uint64_t kDecimalMaxDigits = 20;

uint64_t http_message_add_header(const Memory& m, uint64_t msg, uint64_t name, uint64_t name_len,
                                 uint64_t value, uint64_t value_len, uint64_t ok_out);
uint64_t http_write_response_head(const Memory& m, uint64_t msg, uint64_t status, uint64_t reason,
                                  uint64_t reason_len, uint64_t out, uint64_t out_cap,
                                  uint64_t ok_out);

uint64_t decimal_digit_count(uint64_t value);
uint64_t decimal_write(const Memory& m, uint64_t value, uint64_t dst, uint64_t cap, uint64_t ok_out);

uint64_t http_headers_valid(const Memory& m, uint64_t slots, uint64_t count);
uint64_t http_header_lines_size(const Memory& m, uint64_t slots, uint64_t count);
uint64_t http_write_header_lines(const Memory& m, uint64_t slots, uint64_t count, uint64_t dst,
                                 uint64_t cap, uint64_t ok_out);

}  // namespace vh
