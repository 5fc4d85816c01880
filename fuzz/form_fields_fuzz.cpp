// The form-field reader on arbitrary bytes. The first byte chooses the key
// length (0 to 7) and the destination capacity; then come the key and the text.
#include <cstring>
#include <string>
#include <vector>

#include "core/form.hpp"
#include "fuzz/fuzz_target.hpp"

namespace {

constexpr uint64_t kStatus = 0;
constexpr uint64_t kFound = 8;
constexpr uint64_t kKey = 16;
constexpr uint64_t kDst = 64;
constexpr uint8_t kSentinel = 0xA5;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

VARNHOLT_FUZZ_TARGET(form_fields) {
  if (size == 0) return 0;
  const uint64_t key_len = data[0] & 7;
  const uint64_t cap = data[0] >> 3;  // 0 to 31
  if (size < 1 + key_len) return 0;
  const uint64_t text_len = size - 1 - key_len;
  const uint64_t text = kDst + 32 + 1;
  std::vector<uint8_t> block(text + text_len, 0);
  std::memcpy(block.data() + kKey, data + 1, key_len);
  if (text_len) std::memcpy(block.data() + text, data + 1 + key_len, text_len);
  std::memset(block.data() + kDst, kSentinel, 33);
  vh::Memory m(block.data(), block.size());

  const uint64_t pair = vh::find_form_pair(m, text, text_len, kKey, key_len);
  const uint64_t start = vh::form_value_start(m, text, text_len, kKey, key_len, kFound);
  const uint8_t found = m.load_u8(kFound);
  const uint64_t len = vh::form_value_length(m, text, text_len, kKey, key_len, kFound);
  check(m.load_u8(kFound) == found);
  check(found == (pair != text + text_len));
  if (!found) {
    check(start == 0 && len == 0);
  } else {
    check(pair >= text && start >= pair + key_len && start + len <= text + text_len);
    check(std::memcmp(block.data() + pair, block.data() + kKey, key_len) == 0);
  }

  // Decode the raw value (or the whole text when the key is absent).
  const uint64_t src = found ? start : text, src_len = found ? len : text_len;
  const uint64_t n = vh::decode_form_component(m, src, src_len, kDst, cap, kStatus);
  const uint8_t status = m.load_u8(kStatus);
  check(status == 1 || status == 2 || status == 3);
  check(status == 1 || n == 0);
  check(n <= src_len && n <= cap);
  for (uint64_t i = n; i < 33; ++i) check(block[kDst + i] == kSentinel);

  const uint64_t value = vh::form_value_as_u64(m, text, text_len, kKey, key_len, kStatus);
  const uint8_t number_status = m.load_u8(kStatus);
  check(number_status <= 2 || number_status == 4);
  check(number_status == 1 || value == 0);
  check((number_status == 0) == !found);
  if (number_status == 1 && std::memchr(block.data() + start, '%', len) == nullptr) {
    // Without escapes the value is its own digits, leading zeros aside.
    std::string digits(reinterpret_cast<const char*>(block.data() + start), len);
    digits.erase(0, digits.find_first_not_of('0'));
    check(digits == (value == 0 ? std::string() : std::to_string(value)));
  }
  return 0;
}
