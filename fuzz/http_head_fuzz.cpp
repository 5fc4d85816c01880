// Feeds arbitrary bytes to the request-head parser and checks what it reports
// against the bytes it was given.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/buffer.hpp"
#include "core/http_message.hpp"
#include "core/memory.hpp"
#include "fuzz/fuzz_target.hpp"

namespace {

constexpr uint64_t kSlots = 8;
constexpr uint64_t kMsg = 0;
constexpr uint64_t kSpan = vh::http_message_size(kSlots);
constexpr uint64_t kFlag = kSpan + 16;
constexpr uint64_t kText = kFlag + 8;

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_TARGET(http_head) {
  std::vector<uint8_t> block(kText + size);
  vh::Memory m(block.data(), block.size());
  if (size) std::memcpy(block.data() + kText, data, size);
  vh::http_message_init(m, kMsg, kSlots);
  uint64_t consumed = vh::http_parse_request_head(m, kText, size, kMsg, kFlag);
  uint8_t complete = m.load_u8(kFlag);
  uint64_t error = vh::http_message_error(m, kMsg);
  require(consumed <= size);
  require(complete == (error == 0 ? 1 : 0));
  require(vh::http_message_header_count(m, kMsg) <= kSlots);
  if (complete) {
    require(vh::http_message_head_length(m, kMsg) == kText + consumed);
    require(consumed >= 4 && std::memcmp(data + consumed - 4, "\r\n\r\n", 4) == 0);
  }
  // Every span lies inside the text.
  uint64_t slots = vh::http_message_headers(m, kMsg);
  for (uint64_t i = 0; i < 2 * vh::http_message_header_count(m, kMsg); ++i) {
    uint64_t at = vh::span_array_address(m, slots, i);
    require(at >= kText && at + vh::span_array_length(m, slots, i) <= kText + size);
  }
  uint64_t method = vh::http_request_method(m, kMsg, kSpan);
  require(method == 0 || vh::ByteSpanView(m, kSpan).offset() == kText);
  vh::http_content_length(m, kMsg, kFlag);
  return 0;
}
