// HTML escaping: copies text with the five characters that HTML gives a
// meaning (& < > " ') replaced by character references. The set is safe both
// in element content and inside a quoted attribute value, so this one escaping
// serves both places. Every other byte, control bytes and UTF-8 included, is
// copied unchanged.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

// The length the escaped text of [src, src + len) will have.
uint64_t html_escaped_length(const Memory& m, uint64_t src, uint64_t len);

// Writes the escaped text at dst and answers its length with ok 1. Refused,
// with nothing written, 0 and ok 0, when it does not fit in cap bytes or when
// the source overlaps the whole destination (dst, cap).
uint64_t html_escape_attr_into(const Memory& m, uint64_t src, uint64_t len, uint64_t dst,
                               uint64_t cap, uint64_t ok_out);

}  // namespace vh
