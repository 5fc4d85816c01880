// Client identification and the per-client request limit.
//
// The listener is bound to loopback and never asks for a peer address, so a
// client is 127.0.0.1 unless a trusted proxy names it in X-Forwarded-For. A
// client address becomes a ClientKey (IPv4 address, or the upper 64 bits of an
// IPv6 address, so one /64 is one client), and each client has one token
// bucket in a table of 128 entries, reused least recently seen first.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "service/layout.hpp"

namespace vh {

inline constexpr uint64_t kLoopbackKeyHi = 0x7F000001;  // 127.0.0.1

// A typed view over the ClientKey record (three words).
class ClientKeyView {
 public:
  explicit ClientKeyView(const Memory& m, uint64_t at = service_layout::kWork.client_key.offset)
      : m_(m), at_(at) {
    m_.bytes(at_, service_layout::kWork.client_key.size);
  }
  uint64_t key_hi() const { return m_.load_u64(at_); }
  uint64_t key_lo() const { return m_.load_u64(at_ + 8); }
  uint64_t loopback() const { return m_.load_u64(at_ + 16); }
  void set(uint64_t hi, uint64_t lo, uint64_t loopback) const {
    m_.store_u64(at_, hi);
    m_.store_u64(at_ + 8, lo);
    m_.store_u64(at_ + 16, loopback);
  }
  void set_loopback_client() const { set(kLoopbackKeyHi, 0, 1); }

 private:
  const Memory& m_;
  uint64_t at_;
};

// A typed view over one RateLimitEntry of the table (eight words).
class RateLimitEntryView {
 public:
  RateLimitEntryView(const Memory& m, uint64_t index)
      : m_(m), at_(service_layout::kWork.rate_limit_table.offset + index * service_layout::kRateLimitEntrySize) {
    m_.bytes(at_, service_layout::kRateLimitEntrySize);
  }
  uint64_t in_use() const { return m_.load_u64(at_); }
  uint64_t key_hi() const { return m_.load_u64(at_ + 8); }
  uint64_t key_lo() const { return m_.load_u64(at_ + 16); }
  uint64_t tokens() const { return m_.load_u64(at_ + 24); }
  uint64_t last_ms() const { return m_.load_u64(at_ + 32); }
  uint64_t limited() const { return m_.load_u64(at_ + 40); }
  uint64_t stamp() const { return m_.load_u64(at_ + 48); }
  void claim(uint64_t hi, uint64_t lo, uint64_t tokens, uint64_t now_ms) const {
    m_.store_u64(at_, 1);
    m_.store_u64(at_ + 8, hi);
    m_.store_u64(at_ + 16, lo);
    set_tokens(tokens);
    set_last_ms(now_ms);
    set_limited(0);
    m_.store_u64(at_ + 56, 0);
  }
  void set_tokens(uint64_t v) const { m_.store_u64(at_ + 24, v); }
  void set_last_ms(uint64_t v) const { m_.store_u64(at_ + 32, v); }
  void set_limited(uint64_t v) const { m_.store_u64(at_ + 40, v); }
  void set_stamp(uint64_t v) const { m_.store_u64(at_ + 48, v); }

 private:
  const Memory& m_;
  uint64_t at_;
};

// Client identification for one accepted request of total_length bytes: the
// ClientKey becomes the shared loopback client, or, only behind a declared and
// trusted proxy, the address its X-Forwarded-For names when that parses.
// Answers true when the client was taken from the header.
bool identify_client(const Memory& m, uint64_t total_length);

// The last non-empty element of the request's last X-Forwarded-For line (or of
// another header given by name) that has one; answers its length, 0 when none,
// and leaves the element in the forwarded-element span. The head is read from
// the receive buffer, within the first total_length bytes.
uint64_t find_forwarded_for(const Memory& m, uint64_t total_length, const char* name,
                            uint64_t name_length);
// Replaces the forwarded-element span by the list's last non-empty element,
// trimmed of SP and HT; a list without one leaves the span as it was.
uint64_t last_list_element(const Memory& m, uint64_t start, uint64_t length);

// 1 and the ClientKey filled when the element is an IPv4 or IPv6 address
// (with or without a port, IPv6 in brackets for a port); 0 and an all-zero key
// otherwise.
uint64_t parse_client_address(const Memory& m, uint64_t start, uint64_t length);
// The dotted-quad address as a 32-bit number, or -1.
int64_t parse_ipv4(const Memory& m, uint64_t start, uint64_t length);
// 1 for 1 to 5 decimal digits below 65,536, else 0.
uint64_t is_valid_port(const Memory& m, uint64_t start, uint64_t length);
// The number of ':'-separated hex groups (0 for an empty text) left in the
// group slots, or -1.
int64_t parse_ipv6_groups(const Memory& m, uint64_t start, uint64_t length);
int64_t hex_nibble_value(uint8_t byte);

// Takes one request's tokens from the client's bucket: 0 when admitted,
// otherwise the whole seconds to wait, at least 1. The rates are read from the
// service manifest at every call; a rate of 0 requests is a division fault.
uint64_t rate_limit_take(const Memory& m, uint64_t key_hi, uint64_t key_lo, uint64_t now_ms);

}  // namespace vh
