/*
 * Escapes text for HTML in two passes over the source: html_escaped_length sums each byte's output
 * size from one shared replacement table, and html_escape_attr_into uses that sum to refuse or to
 * write the whole result.
 */
#include "core/html.hpp"

#include <cstring>
#include <string_view>

#include "core/ranges.hpp"

namespace vh {

namespace {

// The replacement of a byte, or an empty view when the byte is copied as it is.
constexpr std::string_view replacement(uint8_t b) {
  switch (b) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return {};
  }
}

}  // namespace

uint64_t html_escaped_length(const Memory& m, uint64_t src, uint64_t len) {
  const uint8_t* s = m.bytes(src, len);
  uint64_t n = 0;
  for (uint64_t i = 0; i < len; ++i) {
    std::string_view r = replacement(s[i]);
    n += r.empty() ? 1 : r.size();
  }
  return n;
}

uint64_t html_escape_attr_into(const Memory& m, uint64_t src, uint64_t len, uint64_t dst,
                               uint64_t cap, uint64_t ok_out) {
  uint8_t* ok = m.bytes(ok_out, 1);
  uint64_t n = html_escaped_length(m, src, len);
  // The sum is known before any write, so a refusal leaves dst untouched; "a<b" needs 1 + 4 + 1 =
  // 6 bytes.
  if (cap < n || ranges_overlap(src, len, dst, cap)) {
    *ok = 0;
    return 0;
  }
  const uint8_t* s = m.bytes(src, len);
  // Only the n escaped bytes are resolved, not the whole capacity.
  uint8_t* d = m.bytes(dst, n);
  for (uint64_t i = 0; i < len; ++i) {
    std::string_view r = replacement(s[i]);
    if (r.empty()) {
      *d++ = s[i];
    } else {
      std::memcpy(d, r.data(), r.size());
      d += r.size();
    }
  }
  *ok = 1;
  return n;
}

}  // namespace vh
