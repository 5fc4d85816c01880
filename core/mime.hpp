// The media type of a file, chosen from its name's extension alone (never
// from its content): a fixed table of extensions compared ignoring ASCII case,
// and "application/octet-stream" for everything else.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

// The longest media type written; an output of this size always suffices.
inline constexpr uint64_t kContentTypeMaxLength = 24;
// Longer extensions are never looked up.
inline constexpr uint64_t kContentTypeMaxExtension = 8;

// Writes the bare media type (no parameters) for the path at output, sets the
// known byte to 1 when the extension is in the table and 0 when the default
// was written, and answers the number of bytes written. The path may name
// folders, separated by "/" or "\".
uint64_t content_type_for_path(const Memory& m, uint64_t path, uint64_t path_len,
                               uint64_t output, uint64_t known_out);

}  // namespace vh
