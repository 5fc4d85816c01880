// Base64 (RFC 4648): a strict decoder that takes the standard and the URL-safe
// alphabet, with or without "=" padding, and an encoder that writes the
// standard alphabet with padding. Writers write all or nothing and report
// through a one-byte status (1 written, 0 refused) at a caller-given offset.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

inline constexpr uint8_t kBase64Pad = 64;      // value of "="
inline constexpr uint8_t kBase64Invalid = 65;  // value of any byte outside both alphabets

uint8_t base64_sextet_value(uint8_t byte);
uint8_t base64_sextet_char(uint64_t value);
inline constexpr uint64_t base64_padded_length(uint64_t n) { return 4 * ((n + 2) / 3); }

uint8_t base64_is_valid(const Memory& m, uint64_t text, uint64_t length);
uint64_t base64_decoded_length(const Memory& m, uint64_t text, uint64_t length, uint64_t status);
uint64_t base64_decode(const Memory& m, uint64_t text, uint64_t length, uint64_t output,
                       uint64_t capacity, uint64_t status);
uint64_t base64_encode_group(const Memory& m, uint64_t output, uint32_t group, uint64_t n);
uint64_t base64_encode_std(const Memory& m, uint64_t bytes, uint64_t length, uint64_t output,
                           uint64_t capacity, uint64_t status);

}  // namespace vh
