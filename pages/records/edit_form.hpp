// What the record edit pages share: finding the record in its list, and the
// content of a prefilled textarea.
#pragma once

#include <cstdint>

#include "web/page.hpp"

namespace vh::pages {

// The index of the last row of the current result whose column 0 is id, or
// -1 (always for id 0, which names no record).
inline int64_t last_row_with_id(const Page& p, int64_t id) {
  int64_t found = -1;
  for (uint64_t row = 0; row < p.rows(); ++row)
    if (p.cell_int(row, 0) == id) found = static_cast<int64_t>(row);
  return id == 0 ? -1 : found;
}

// A result cell's text as a textarea's content (a stashed long text has the
// page view's own). A browser drops one line break right after a textarea's
// start tag, so a text that itself begins with a line break is written after
// an extra one:
// the form then sends the stored text back whole, and saving an edit page
// unchanged keeps it.
inline void textarea_content(Page& p, Bytes text) {
  if (text.length != 0) {
    const uint8_t first = p.memory().load_u8(text.address);
    if (first == '\n' || first == '\r') p.html("\n");
  }
  p.escaped(text);
}

}  // namespace vh::pages
