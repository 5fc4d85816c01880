// The page's style element and script element, written into a page buffer
// whole or not at all.
//
// Each emitter notes the buffer's length as a mark, writes its element and
// then keeps it or sets the length back to the mark: on return the ok byte
// (the offset of one byte in the working memory) is 1 when the element stands
// whole in the buffer and 0 when nothing of it remains. The caller turns a 0
// into the page's overflow flag, so a page never goes out without its
// stylesheet or script. buf is a ByteBuffer record (core/buffer.hpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/memory.hpp"
#include "web/assets/page_assets.hpp"

namespace vh {

// "<style>", the kit stylesheet, extra_css (the application stylesheet on
// every page) and "</style>". Answers the bytes appended, 0 when the element
// was taken out again: because the buffer lacked room, or because extra_css
// holds a "<", which could end the element early.
uint64_t emit_kit_stylesheet(const Memory& m, uint64_t buf, std::string_view extra_css, uint64_t ok);

// Appends the style element's pieces; clears the ok byte when any piece did
// not fit or extra_css holds a "<", and never sets it. Leaves a partial
// element behind on failure: kit_commit_or_rollback removes it.
void write_kit_stylesheet(const Memory& m, uint64_t buf, std::string_view extra_css, uint64_t ok);

// Keeps what was appended since mark when the ok byte is set and answers its
// length; otherwise sets the buffer's length back to mark and answers 0.
uint64_t kit_commit_or_rollback(const Memory& m, uint64_t buf, uint64_t mark, uint64_t ok);

// "<script>", the page script and "</script>", kept or taken out as above.
uint64_t emit_kit_script(const Memory& m, uint64_t buf, uint64_t ok);

// Appends the script element's pieces; clears the ok byte when any did not fit.
void write_kit_script(const Memory& m, uint64_t buf, uint64_t ok);

}  // namespace vh
