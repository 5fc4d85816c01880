// The Cookie header reader on arbitrary bytes: whatever it accepts must be
// pairs of a token name and a cookie-value inside the header; whatever it
// refuses must yield no cookies.
#include <cstring>
#include <vector>

#include "core/cookie.hpp"
#include "fuzz/fuzz_target.hpp"

namespace {

constexpr uint64_t kPairs = 0;
constexpr uint64_t kCapacity = 24;
constexpr uint64_t kStatus = kPairs + kCapacity * vh::kCookiePairRecordSize;
constexpr uint64_t kFound = kStatus + 8;
constexpr uint64_t kText = 1024;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

VARNHOLT_FUZZ_TARGET(cookie_header) {
  std::vector<uint8_t> block(kText + size, 0);
  if (size) std::memcpy(block.data() + kText, data, size);
  vh::Memory m(block.data(), block.size());

  uint64_t count = vh::parse_cookie_header(m, kText, size, kPairs, kCapacity, kStatus);
  const uint8_t status = m.load_u8(kStatus);
  check(status == 1 || status == 2 || status == 3 || status == 5);
  check(count <= kCapacity);
  check((status == 1) == (count > 0));

  for (uint64_t i = 0; i < count; ++i) {
    uint64_t name = vh::cookie_name_ptr(m, kPairs, i), name_len = vh::cookie_name_len(m, kPairs, i);
    uint64_t value = vh::cookie_value_ptr(m, kPairs, i);
    uint64_t value_len = vh::cookie_value_len(m, kPairs, i);
    check(name >= kText && name + name_len <= kText + size);
    check(value >= name + name_len && value + value_len <= kText + size);
    check(vh::cookie_is_token(m, name, name_len) == 1);
    check(vh::cookie_is_value(m, value, value_len) == 1);
    // The lookup finds this pair or an earlier one of the same name.
    check(vh::find_cookie(m, kPairs, count, name, name_len, kFound) <= i);
    check(m.load_u8(kFound) == 1);
  }
  return 0;
}
