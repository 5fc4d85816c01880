// Well-formed UTF-8 as RFC 3629 defines it: no overlong form, no surrogate
// (U+D800 to U+DFFF), nothing above U+10FFFF, no sequence cut short.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

// The sequence length a lead byte announces (1 to 4), 0 for a byte that cannot lead.
uint64_t utf8_sequence_length(uint8_t lead);

// The length (1 to 4) of the well-formed sequence at text, 0 when none starts
// there; remaining is the number of bytes left in the range. Bytes behind a
// lead that cannot lead, or behind one whose sequence would not fit, are not read.
uint64_t utf8_valid_sequence_at(const Memory& m, uint64_t text, uint64_t remaining);

// 1 when the whole range is well-formed UTF-8 (the empty range is), else 0.
uint64_t utf8_is_well_formed(const Memory& m, uint64_t text, uint64_t length);

// The same two tests over bytes a caller has already range-checked.
uint64_t raw_utf8_sequence_at(const uint8_t* p, uint64_t remaining);
bool raw_utf8_is_well_formed(const uint8_t* p, uint64_t length);

}  // namespace vh
