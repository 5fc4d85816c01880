// The chain tag that ends every line of a keyed text log.
//
// A line's tag is "#k" and the first 16 bytes, as 32 lower-case hex digits, of
// HMAC-SHA256 under the log key over the chain message
//   "orv-log-chain-v1" LF <previous line's tag> LF <the line's content>
// where the previous tag is empty for the first line of a chain. Whoever holds
// the key can recompute the chain and see where a line was changed, removed
// or moved. The routines keep no state: ranges, a ByteBuffer and scratch
// come from the caller, and the scratch is zeroed before they return.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

inline constexpr uint64_t kLogChainTagLength = 34;
inline constexpr uint64_t kLogKeyMinLength = 32;
// The header, its LF and the LF after the previous tag.
inline constexpr uint64_t kLogChainFraming = 18;
inline constexpr uint64_t kLogChainDigestPrefix = 16;

uint64_t log_chain_tag_length(uint64_t key_length);
uint64_t log_key_length_ok(uint64_t key_length);
uint64_t log_chain_message_length(uint64_t previous_tag_length, uint64_t line_length);
uint64_t log_chain_scratch_size(uint64_t previous_tag_length, uint64_t line_length);

// Writes the tag of a line at output; answers its length, or 0 (nothing
// written) for a key under 32 bytes or an output that overlaps an input or
// the scratch.
uint64_t log_chain_compute_tag(const Memory& m, uint64_t key, uint64_t key_length,
                               uint64_t previous_tag, uint64_t previous_tag_length,
                               uint64_t line, uint64_t line_length, uint64_t output,
                               uint64_t scratch);

// Seals the line that runs from position line_start of the buffer to its end:
// appends a space, the line's tag and LF. Answers the offset of the tag in the
// buffer's area, or 0 with the buffer unchanged on refusal.
uint64_t log_chain_seal_line(const Memory& m, uint64_t buffer, uint64_t line_start,
                             uint64_t key, uint64_t key_length, uint64_t previous_tag,
                             uint64_t previous_tag_length, uint64_t scratch, uint64_t status);

// Appends the prefix and " host ! log chain begins (hmac-sha256)", the text of
// a chain's first line, which the caller then seals. Answers the buffer's new
// length, or 0 with the buffer unchanged on refusal.
uint64_t log_chain_write_start(const Memory& m, uint64_t buffer, uint64_t prefix,
                               uint64_t prefix_length, uint64_t key_length, uint64_t status);

}  // namespace vh
