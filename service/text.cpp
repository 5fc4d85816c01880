#include "service/text.hpp"

#include "core/http_response.hpp"
#include "host/api/memory_map.hpp"
#include "service/host_state.hpp"

namespace vh {
namespace {

constexpr uint64_t kDecimalScratchDigits = 24;
constexpr uint64_t kDecimalOk = memory_map::kDecimalScratch.offset + kDecimalScratchDigits;
static_assert(kDecimalScratchDigits + 1 <= memory_map::kDecimalScratch.size);

// Writes the digits into the scratch area and answers their count.
uint64_t digits_to_scratch(const Memory& m, uint64_t value) {
  return decimal_write(m, value, memory_map::kDecimalScratch.offset, kDecimalScratchDigits,
                       kDecimalOk);
}

}  // namespace

uint64_t put_bytes(const Memory& m, uint64_t cursor, uint64_t source, uint64_t n) {
  m.move(cursor, source, n);
  return cursor + n;
}

uint64_t put_text(const Memory& m, uint64_t cursor, std::string_view text) {
  m.copy_in(cursor, text.data(), text.size());
  return cursor + text.size();
}

uint64_t put_decimal(const Memory& m, uint64_t cursor, uint64_t value) {
  return put_bytes(m, cursor, memory_map::kDecimalScratch.offset, digits_to_scratch(m, value));
}

uint64_t put_signed_decimal(const Memory& m, uint64_t cursor, int64_t value) {
  if (value >= 0) return put_decimal(m, cursor, static_cast<uint64_t>(value));
  cursor = put_text(m, cursor, "-");
  return put_decimal(m, cursor, uint64_t{0} - static_cast<uint64_t>(value));
}

uint64_t put_grouped_decimal(const Memory& m, uint64_t cursor, uint64_t value) {
  uint64_t n = digits_to_scratch(m, value);
  const uint8_t* digits = m.bytes(memory_map::kDecimalScratch.offset, n);
  uint64_t commas = (n - 1) / 3;
  uint8_t* out = m.bytes(cursor, n + commas);
  uint64_t o = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (i != 0 && (n - i) % 3 == 0) out[o++] = ',';
    out[o++] = digits[i];
  }
  return cursor + o;
}

uint8_t hex_digit_upper(uint64_t value) {
  return static_cast<uint8_t>(value < 10 ? '0' + value : 'A' + (value - 10));
}

uint64_t put_hex_byte(const Memory& m, uint64_t cursor, uint8_t byte) {
  uint8_t* out = m.bytes(cursor, 2);
  out[0] = hex_digit_upper(byte >> 4);
  out[1] = hex_digit_upper(byte & 0x0F);
  return cursor + 2;
}

uint64_t write_all(const Memory& m, uint64_t channel, uint64_t address, uint64_t length) {
  uint64_t sent = 0;
  while (sent < length) {
    int64_t n = m.host_write(channel, address + sent, length - sent);
    if (n < 0) raise_fault(FaultCode::kChannelFailed);
    if (n == 0) return 0;
    sent += static_cast<uint64_t>(n);
  }
  return 1;
}

bool console_write_span(const Memory& m, uint64_t channel, uint64_t address, uint64_t length) {
  return m.host_write(channel, address, length) >= 0;
}

void startup_console_write(const Memory& m, uint64_t channel, uint64_t address, uint64_t length) {
  if (!console_write_span(m, channel, address, length))
    HostState(m).set(HostStateWord::kConsoleLost, 1);
}

bool console_lost(const Memory& m) { return HostState(m).get(HostStateWord::kConsoleLost) != 0; }

int64_t read_receive_deadline(const Memory& m) {
  HostState s(m);
  read_or_fault(m, kChannelNetworkDeadline, s.address(HostStateWord::kDeadlineWord), 8);
  return s.get(HostStateWord::kDeadlineWord);
}

void set_receive_deadline(const Memory& m, int64_t ticks) {
  HostState s(m);
  s.set(HostStateWord::kDeadlineWord, ticks);
  if (m.host_write(kChannelNetworkDeadline, s.address(HostStateWord::kDeadlineWord), 8) < 0)
    raise_fault(FaultCode::kChannelFailed);
}

int64_t read_or_fault(const Memory& m, uint64_t channel, uint64_t address, uint64_t capacity) {
  int64_t n = m.host_read(channel, address, capacity);
  if (n < 0) raise_fault(FaultCode::kChannelFailed);
  return n;
}

int64_t read_clock(const Memory& m, uint64_t clock_channel) {
  HostState s(m);
  read_or_fault(m, clock_channel, s.address(HostStateWord::kClockWord), 8);
  return s.get(HostStateWord::kClockWord);
}

bool is_blank_byte(uint8_t byte, bool newline) {
  if (byte == 0x20 || byte == 0x09) return true;
  return newline && byte >= 0x0A && byte <= 0x0D;
}

}  // namespace vh
