#include "core/log_chain.hpp"

#include <string_view>

#include "core/buffer.hpp"
#include "core/bytes.hpp"
#include "core/hex.hpp"
#include "core/hmac.hpp"
#include "core/ranges.hpp"
#include "core/wipe.hpp"

namespace vh {
namespace {

constexpr std::string_view kChainHeader = "orv-log-chain-v1";
constexpr std::string_view kChainBegins = " host ! log chain begins (hmac-sha256)";
// The HMAC output comes first in the scratch, the chain message after it.
constexpr uint64_t kScratchMessage = kHmacSize;

}  // namespace

uint64_t log_chain_tag_length(uint64_t) { return kLogChainTagLength; }

uint64_t log_key_length_ok(uint64_t key_length) {
  return key_length >= kLogKeyMinLength ? 1 : 0;
}

uint64_t log_chain_message_length(uint64_t previous_tag_length, uint64_t line_length) {
  return previous_tag_length + line_length + kLogChainFraming;
}

uint64_t log_chain_scratch_size(uint64_t previous_tag_length, uint64_t line_length) {
  uint64_t n = log_chain_message_length(previous_tag_length, line_length);
  return round_up8(n) + hmac_scratch_size(n) + kScratchMessage;
}

uint64_t log_chain_compute_tag(const Memory& m, uint64_t key, uint64_t key_length,
                               uint64_t previous_tag, uint64_t previous_tag_length,
                               uint64_t line, uint64_t line_length, uint64_t output,
                               uint64_t scratch) {
  if (!log_key_length_ok(key_length)) return 0;
  const uint64_t n = log_chain_message_length(previous_tag_length, line_length);
  const uint64_t size = log_chain_scratch_size(previous_tag_length, line_length);
  m.bytes(key, key_length);
  m.bytes(previous_tag, previous_tag_length);
  m.bytes(line, line_length);
  m.bytes(output, kLogChainTagLength);
  // The message is copied into the scratch before the key is read, so no
  // input may share bytes with it, and the tag may overwrite none of them.
  if (ranges_overlap(scratch, size, key, key_length) ||
      ranges_overlap(scratch, size, previous_tag, previous_tag_length) ||
      ranges_overlap(scratch, size, line, line_length) ||
      ranges_overlap(output, kLogChainTagLength, scratch, size) ||
      ranges_overlap(output, kLogChainTagLength, key, key_length) ||
      ranges_overlap(output, kLogChainTagLength, previous_tag, previous_tag_length) ||
      ranges_overlap(output, kLogChainTagLength, line, line_length))
    return 0;
  ZeroOnExit wipe(m, scratch, size);

  const uint64_t message = scratch + kScratchMessage;
  uint64_t at = message;
  m.copy_in(at, kChainHeader.data(), kChainHeader.size());
  at += kChainHeader.size();
  m.store_u8(at++, '\n');
  m.move(at, previous_tag, previous_tag_length);
  at += previous_tag_length;
  m.store_u8(at++, '\n');
  m.move(at, line, line_length);

  hmac_sha256(m, key, key_length, message, n, scratch, message + round_up8(n));

  const uint8_t* digest = m.bytes(scratch, kLogChainDigestPrefix);
  uint8_t* out = m.bytes(output, kLogChainTagLength);
  out[0] = '#';
  out[1] = 'k';
  raw_hex_encode_lower(digest, kLogChainDigestPrefix, out + 2);
  return kLogChainTagLength;
}

uint64_t log_chain_seal_line(const Memory& m, uint64_t buffer, uint64_t line_start,
                             uint64_t key, uint64_t key_length, uint64_t previous_tag,
                             uint64_t previous_tag_length, uint64_t scratch, uint64_t status) {
  m.store_u8(status, 0);
  ByteBufferView b(m, buffer);
  const uint64_t length = b.length();
  const uint64_t tag_length = log_chain_tag_length(key_length);
  if (!log_key_length_ok(key_length) || b.remaining() < tag_length + 2 || line_start > length)
    return 0;
  const uint64_t data = b.data();
  const uint64_t line = data + line_start;
  const uint64_t line_length = length - line_start;
  bool has_newline = false;
  raw_find_byte(m.bytes(line, line_length), line_length, '\n', &has_newline);
  if (has_newline) return 0;
  // The key, the previous tag and the scratch must lie outside the whole area.
  const uint64_t capacity = b.capacity();
  if (ranges_overlap(data, capacity, key, key_length) ||
      ranges_overlap(data, capacity, previous_tag, previous_tag_length) ||
      ranges_overlap(data, capacity, scratch,
                     log_chain_scratch_size(previous_tag_length, line_length)))
    return 0;

  const uint64_t tag = line + line_length + 1;
  if (log_chain_compute_tag(m, key, key_length, previous_tag, previous_tag_length, line,
                            line_length, tag, scratch) != tag_length)
    return 0;
  m.store_u8(tag - 1, ' ');
  m.store_u8(tag + tag_length, '\n');
  b.set_length(length + tag_length + 2);
  m.store_u8(status, 1);
  return tag;
}

uint64_t log_chain_write_start(const Memory& m, uint64_t buffer, uint64_t prefix,
                               uint64_t prefix_length, uint64_t key_length, uint64_t status) {
  const uint64_t need = prefix_length + kChainBegins.size();
  const uint64_t room = buffer_has_room(m, buffer, need, status);
  m.store_u8(status, 0);
  ByteBufferView b(m, buffer);
  if (!log_key_length_ok(key_length) || !room ||
      ranges_overlap(b.data(), b.capacity(), prefix, prefix_length))
    return 0;
  buffer_append(m, buffer, prefix, prefix_length, status);
  buffer_append_raw(m, buffer, kChainBegins.data(), kChainBegins.size(), status);
  m.store_u8(status, 1);
  return b.length();
}

}  // namespace vh
