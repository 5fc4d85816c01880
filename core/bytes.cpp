/*
 * Searches, compares and reverses byte ranges of the working memory. Each public routine first
 * gets pointers to its (offset, length) ranges through m.bytes. It then runs the matching raw_
 * routine on plain pointers and writes any found flag as a 1 or 0 byte at found_out. A miss
 * answers the full length as its index, so a caller can always treat the index as the end of the
 * piece before the byte.
 */
#include "core/bytes.hpp"

#include <cstring>

namespace vh {

uint64_t raw_find_byte(const uint8_t* p, uint64_t len, uint8_t byte, bool* found) {
  // An empty range is a miss at index 0 and never reaches memchr.
  const void* hit = len ? std::memchr(p, byte, len) : nullptr;
  *found = hit != nullptr;
  return hit ? static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - p) : len;
}

uint64_t raw_find_subrange(const uint8_t* hay, uint64_t hay_len, const uint8_t* needle,
                           uint64_t needle_len, bool* found) {
  *found = false;
  // A needle longer than the haystack can never match. Returning here also keeps needle_len at
  // most hay_len, so the loop bound i + needle_len cannot wrap.
  if (needle_len > hay_len) return hay_len;
  // An empty needle matches at index 0, even in an empty haystack.
  if (needle_len == 0) {
    *found = true;
    return 0;
  }
  for (uint64_t i = 0; i + needle_len <= hay_len; ++i) {
    // Comparing the first byte filters most positions before memcmp runs. Example: haystack
    // "xxab", needle "ab" fails at i = 0 and 1 and answers 2.
    if (hay[i] == needle[0] && std::memcmp(hay + i, needle, needle_len) == 0) {
      *found = true;
      return i;
    }
  }
  return hay_len;
}

bool raw_equal_ignore_case(const uint8_t* a, uint64_t a_len, const uint8_t* b, uint64_t b_len) {
  if (a_len != b_len) return false;
  for (uint64_t i = 0; i < a_len; ++i)
    if (ascii_to_lower(a[i]) != ascii_to_lower(b[i])) return false;
  return true;
}

uint64_t bytes_find_byte(const Memory& m, uint64_t ptr, uint64_t len, uint8_t byte,
                         uint64_t found_out) {
  const uint8_t* p = m.bytes(ptr, len);
  uint8_t* found = m.bytes(found_out, 1);
  bool hit = false;
  uint64_t index = raw_find_byte(p, len, byte, &hit);
  *found = hit ? 1 : 0;
  return index;
}

uint64_t bytes_find_subrange(const Memory& m, uint64_t hay, uint64_t hay_len, uint64_t needle,
                             uint64_t needle_len, uint64_t found_out) {
  const uint8_t* h = m.bytes(hay, hay_len);
  const uint8_t* n = m.bytes(needle, needle_len);
  uint8_t* found = m.bytes(found_out, 1);
  bool hit = false;
  uint64_t index = raw_find_subrange(h, hay_len, n, needle_len, &hit);
  *found = hit ? 1 : 0;
  return index;
}

uint64_t bytes_reverse(const Memory& m, uint64_t ptr, uint64_t len) {
  uint8_t* p = m.bytes(ptr, len);
  // Ranges of 0 or 1 byte are already their own reverse, but m.bytes above has still looked up the
  // range.
  if (len < 2) return len;
  for (uint64_t front = 0, back = len - 1; front < back; ++front, --back) {
    uint8_t t = p[front];
    p[front] = p[back];
    p[back] = t;
  }
  return len;
}

uint8_t bytes_equal_ignore_case(const Memory& m, uint64_t a, uint64_t a_len, uint64_t b,
                                uint64_t b_len) {
  // Unequal lengths answer 0 before either range is looked up.
  if (a_len != b_len) return 0;
  return raw_equal_ignore_case(m.bytes(a, a_len), a_len, m.bytes(b, b_len), b_len) ? 1 : 0;
}

}  // namespace vh
