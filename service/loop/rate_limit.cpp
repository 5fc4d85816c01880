#include "service/loop/rate_limit.hpp"

#include <string_view>

#include "core/buffer.hpp"
#include "core/bytes.hpp"
#include "core/hex.hpp"
#include "service/layout.hpp"
#include "service/loop/intake.hpp"
#include "service/loop/manifest.hpp"
#include "service/text.hpp"

namespace vh {
namespace {

using namespace service_layout;

constexpr uint64_t kIpv6Groups = 8;

uint64_t group_slot(uint64_t base, uint64_t i) { return base + 8 * i; }

// The IPv6 text [a, a + length), which holds a ':' and no '%', into the ClientKey.
uint64_t parse_ipv6_address(const Memory& m, uint64_t a, uint64_t length) {
  const uint8_t* q = m.bytes(a, length);
  bool has_dot = false;
  raw_find_byte(q, length, '.', &has_dot);
  if (has_dot) {
    uint64_t last_colon = length;
    while (last_colon > 0 && q[last_colon - 1] != ':') --last_colon;
    // last_colon is now the length of the prefix up to and including the ':'.
    int64_t v4 = parse_ipv4(m, a + last_colon, length - last_colon);
    if (v4 < 0 || last_colon > kIpv6RewritePrefixMax) return 0;
    const auto byte = [v4](int shift) { return static_cast<uint8_t>(v4 >> shift); };
    AreaText rewritten(m, kWork.ipv6_rewrite);
    rewritten.bytes(a, last_colon).hex_byte(byte(24)).hex_byte(byte(16)).text(":");
    rewritten.hex_byte(byte(8)).hex_byte(byte(0));
    a = rewritten.start();
    length = rewritten.length();
    q = m.bytes(a, length);
  }

  const uint64_t groups = kWork.ipv6_group_slots.offset, address = kWork.ipv6_address_slots.offset;
  m.fill(address, kWork.ipv6_address_slots.size, 0);
  const uint8_t kGap[] = {':', ':'};
  bool has_gap = false;
  const uint64_t gap = raw_find_subrange(q, length, kGap, 2, &has_gap);
  if (has_gap) {
    uint64_t after = gap + 2;
    if (after < length && q[after] == ':') return 0;
    bool second = false;
    raw_find_subrange(q + after, length - after, kGap, 2, &second);
    if (second) return 0;
    int64_t before_count = parse_ipv6_groups(m, a, gap);
    if (before_count < 0) return 0;
    m.move(address, groups, 8 * static_cast<uint64_t>(before_count));
    int64_t after_count = parse_ipv6_groups(m, a + after, length - after);
    if (after_count < 0 || before_count + after_count > 7) return 0;
    uint64_t after_n = static_cast<uint64_t>(after_count);
    m.move(group_slot(address, kIpv6Groups - after_n), groups, 8 * after_n);
  } else {
    if (parse_ipv6_groups(m, a, length) != 8) return 0;
    m.move(address, groups, 8 * kIpv6Groups);
  }

  uint64_t g[kIpv6Groups];
  for (uint64_t i = 0; i < kIpv6Groups; ++i) g[i] = m.load_u64(group_slot(address, i));
  ClientKeyView key(m);
  if ((g[0] | g[1] | g[2] | g[3] | g[4]) == 0 && g[5] == 0xFFFF) {
    uint64_t v4 = (g[6] << 16) | g[7];
    key.set(v4, 0, (v4 >> 24) == 127 ? 1 : 0);
    return 1;
  }
  bool is_loopback = (g[0] | g[1] | g[2] | g[3] | g[4] | g[5] | g[6]) == 0 && g[7] == 1;
  key.set((g[0] << 48) | (g[1] << 32) | (g[2] << 16) | g[3], 1, is_loopback ? 1 : 0);
  return 1;
}

}  // namespace

bool identify_client(const Memory& m, uint64_t total_length) {
  ClientKeyView client(m);
  client.set_loopback_client();
  if (manifest_get(m, kManifestBehindProxy) == 0 ||
      manifest_get(m, kManifestTrustForwardedFor) == 0)
    return false;
  constexpr std::string_view kHeader = "X-Forwarded-For";
  if (find_forwarded_for(m, total_length, kHeader.data(), kHeader.size()) == 0) return false;
  ByteSpanView element(m, kWork.forwarded_element.offset);
  if (parse_client_address(m, element.offset(), element.length())) return true;
  client.set_loopback_client();  // an element that does not parse is silently the default
  return false;
}

uint64_t find_forwarded_for(const Memory& m, uint64_t total_length, const char* name,
                            uint64_t name_length) {
  ByteSpanView(m, kWork.forwarded_element.offset).set(0, 0);
  // The head always lies in the receive buffer, even for a request gathered elsewhere.
  const uint64_t received = total_length < kRegions.receive_buffer.size ? total_length : kRegions.receive_buffer.size;
  const int64_t head_end = find_head_end(m, received);
  const uint64_t end =
      kRegions.receive_buffer.offset + (head_end < 0 ? received : static_cast<uint64_t>(head_end));
  const uint8_t* head = m.bytes(kRegions.receive_buffer.offset, end - kRegions.receive_buffer.offset);

  uint64_t line = find_crlf(m, kRegions.receive_buffer.offset, end);  // past the request line
  while (line < end) {
    line += 2;
    const uint64_t line_end = find_crlf(m, line, end);
    bool has_colon = false;
    const uint64_t colon =
        raw_find_byte(head + (line - kRegions.receive_buffer.offset), line_end - line, ':', &has_colon);
    if (has_colon && colon > 0 && trimmed_name_equals(m, line, colon, name, name_length))
      last_list_element(m, line + colon + 1, line_end - (line + colon + 1));
    line = line_end;
  }
  return ByteSpanView(m, kWork.forwarded_element.offset).length();
}

uint64_t last_list_element(const Memory& m, uint64_t start, uint64_t length) {
  const uint8_t* p = m.bytes(start, length);
  ByteSpanView span(m, kWork.forwarded_element.offset);
  uint64_t piece = 0;
  for (;;) {
    bool has_comma = false;
    const uint64_t comma = piece + raw_find_byte(p + piece, length - piece, ',', &has_comma);
    if (trim_span(m, start + piece, comma - piece, false) > 0) {
      ByteSpanView trimmed(m, kWork.trimmed_span.offset);
      span.set(trimmed.offset(), trimmed.length());
    }
    if (!has_comma) break;
    piece = comma + 1;
  }
  return 0;
}

uint64_t parse_client_address(const Memory& m, uint64_t start, uint64_t length) {
  ClientKeyView key(m);
  key.set(0, 0, 0);
  if (length == 0) return 0;
  const uint8_t* p = m.bytes(start, length);
  uint64_t a = start, a_len = length;
  if (p[0] != '[') {
    uint64_t colons = 0, colon = 0;
    for (uint64_t i = 0; i < length; ++i)
      if (p[i] == ':') {
        ++colons;
        colon = i;
      }
    if (colons == 1) {
      if (!is_valid_port(m, start + colon + 1, length - colon - 1)) return 0;
      a_len = colon;
    }
  } else {
    bool closed = false;
    uint64_t close = raw_find_byte(p, length, ']', &closed);
    if (!closed) return 0;
    if (close + 1 < length) {
      if (p[close + 1] != ':' || !is_valid_port(m, start + close + 2, length - close - 2)) return 0;
    }
    a = start + 1;
    a_len = close - 1;
    bool has_colon = false;
    raw_find_byte(p + 1, a_len, ':', &has_colon);
    if (a_len == 0 || !has_colon) return 0;
  }

  const uint8_t* q = m.bytes(a, a_len);
  bool zone = false, has_colon = false;
  raw_find_byte(q, a_len, '%', &zone);
  if (zone) return 0;
  raw_find_byte(q, a_len, ':', &has_colon);
  if (!has_colon) {
    int64_t v4 = parse_ipv4(m, a, a_len);
    if (v4 < 0) return 0;
    key.set(static_cast<uint64_t>(v4), 0, (v4 >> 24) == 127 ? 1 : 0);
    return 1;
  }
  if (parse_ipv6_address(m, a, a_len)) return 1;
  key.set(0, 0, 0);
  return 0;
}

int64_t parse_ipv4(const Memory& m, uint64_t start, uint64_t length) {
  const uint8_t* p = m.bytes(start, length);
  uint64_t parts = 0, digits = 0, value = 0, result = 0;
  for (uint64_t i = 0; i <= length; ++i) {
    if (i == length || p[i] == '.') {
      if (digits == 0 || value > 255 || parts == 4) return -1;
      result = (result << 8) | value;
      ++parts;
      digits = 0;
      value = 0;
    } else if (ascii_is_digit(p[i]) && digits < 3) {
      value = value * 10 + (p[i] - '0');
      ++digits;
    } else {
      return -1;
    }
  }
  return parts == 4 ? static_cast<int64_t>(result) : -1;
}

uint64_t is_valid_port(const Memory& m, uint64_t start, uint64_t length) {
  if (length < 1 || length > 5) return 0;
  const uint8_t* p = m.bytes(start, length);
  uint64_t value = 0;
  for (uint64_t i = 0; i < length; ++i) {
    if (!ascii_is_digit(p[i])) return 0;
    value = value * 10 + (p[i] - '0');
  }
  return value < 65'536 ? 1 : 0;
}

int64_t parse_ipv6_groups(const Memory& m, uint64_t start, uint64_t length) {
  if (length == 0) return 0;
  const uint8_t* p = m.bytes(start, length);
  uint64_t count = 0, digits = 0, value = 0;
  for (uint64_t i = 0; i <= length; ++i) {
    if (i == length || p[i] == ':') {
      if (digits == 0 || count == kIpv6Groups) return -1;
      m.store_u64(group_slot(kWork.ipv6_group_slots.offset, count++), value);
      digits = 0;
      value = 0;
      continue;
    }
    int64_t nibble = hex_nibble_value(p[i]);
    if (nibble < 0 || digits == 4) return -1;
    value = value * 16 + static_cast<uint64_t>(nibble);
    ++digits;
  }
  return static_cast<int64_t>(count);
}

int64_t hex_nibble_value(uint8_t byte) { return hex_is_digit(byte) ? hex_digit_value(byte) : -1; }

uint64_t rate_limit_take(const Memory& m, uint64_t key_hi, uint64_t key_lo, uint64_t now_ms) {
  const uint64_t requests = static_cast<uint64_t>(manifest_get(m, kManifestRateRequests));
  const uint64_t window = static_cast<uint64_t>(manifest_get(m, kManifestRateWindowSeconds));
  const uint64_t burst = static_cast<uint64_t>(manifest_get(m, kManifestRateBurst));
  const uint64_t cost = window * 1000;
  const uint64_t capacity = burst * window * 1000;
  const uint64_t refill_cap_ms = checked_div(capacity, requests) + 1;

  constexpr uint64_t kNone = kRateLimitEntryCount;
  uint64_t match = kNone, free_entry = kNone, oldest = kNone, oldest_stamp = 0;
  for (uint64_t i = 0; i < kRateLimitEntryCount; ++i) {
    RateLimitEntryView e(m, i);
    if (!e.in_use()) {
      if (free_entry == kNone) free_entry = i;
      continue;
    }
    if (match == kNone && e.key_hi() == key_hi && e.key_lo() == key_lo) match = i;
    if (oldest == kNone || e.stamp() < oldest_stamp) {
      oldest = i;
      oldest_stamp = e.stamp();
    }
  }

  const uint64_t counter = m.load_u64(kWork.rate_limit_use_counter.offset) + 1;
  m.store_u64(kWork.rate_limit_use_counter.offset, counter);

  uint64_t index = match;
  if (index == kNone) {
    index = free_entry != kNone ? free_entry : oldest;
    RateLimitEntryView(m, index).claim(key_hi, key_lo, capacity, now_ms);
  } else {
    RateLimitEntryView e(m, index);
    int64_t elapsed = static_cast<int64_t>(now_ms - e.last_ms());
    if (elapsed > 0) {
      uint64_t ms = static_cast<uint64_t>(elapsed) < refill_cap_ms ? static_cast<uint64_t>(elapsed)
                                                                   : refill_cap_ms;
      uint64_t refilled = e.tokens() + requests * ms;
      e.set_tokens(refilled < capacity ? refilled : capacity);
      e.set_last_ms(now_ms);
    }
  }

  RateLimitEntryView e(m, index);
  e.set_stamp(counter);
  if (e.tokens() >= cost) {
    e.set_tokens(e.tokens() - cost);
    e.set_limited(0);
    return 0;
  }
  e.set_limited(1);
  const uint64_t missing_ms = checked_div(cost - e.tokens() + requests - 1, requests);
  const uint64_t wait = (missing_ms + 999) / 1000;
  return wait < 1 ? 1 : wait;
}

}  // namespace vh
