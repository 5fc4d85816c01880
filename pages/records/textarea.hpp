// The content of a prefilled textarea. A browser drops one line break right
// after a textarea's start tag, so a text that itself begins with a line
// break is written after an extra one: the form then sends the stored text
// back whole, and saving an edit page unchanged keeps it.
#pragma once

#include "web/page.hpp"

namespace vh::pages {

inline void textarea_content(Page& p, Bytes text) {
  if (text.length != 0) {
    const uint8_t first = p.memory().load_u8(text.address);
    if (first == '\n' || first == '\r') p.html("\n");
  }
  p.escaped(text);
}

}  // namespace vh::pages
