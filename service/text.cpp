#include "service/text.hpp"

#include <cstring>

#include "core/http_response.hpp"
#include "service/layout.hpp"
#include "service/loop/loop_state.hpp"

namespace vh {
namespace {

using namespace service_layout;

constexpr uint64_t kDecimalScratchDigits = 24;
constexpr uint64_t kDecimalOk = kWork.decimal_scratch.offset + kDecimalScratchDigits;
static_assert(kDecimalScratchDigits + 1 <= kWork.decimal_scratch.size);

// Writes the digits into the scratch area and answers their count.
uint64_t digits_to_scratch(const Memory& m, uint64_t value) {
  return decimal_write(m, value, kWork.decimal_scratch.offset, kDecimalScratchDigits,
                       kDecimalOk);
}

}  // namespace

AreaText& AreaText::text(std::string_view text) {
  if (!text.empty()) std::memcpy(next(text.size()), text.data(), text.size());
  return *this;
}

AreaText& AreaText::bytes(uint64_t source, uint64_t n) {
  const uint8_t* from = m_.bytes(source, n);
  if (n != 0) std::memmove(next(n), from, n);
  return *this;
}

AreaText& AreaText::decimal(uint64_t value) {
  return bytes(kWork.decimal_scratch.offset, digits_to_scratch(m_, value));
}

AreaText& AreaText::signed_decimal(int64_t value) {
  if (value >= 0) return decimal(static_cast<uint64_t>(value));
  text("-");
  return decimal(uint64_t{0} - static_cast<uint64_t>(value));
}

AreaText& AreaText::grouped_decimal(uint64_t value) {
  const uint64_t n = digits_to_scratch(m_, value);
  const uint8_t* digits = m_.bytes(kWork.decimal_scratch.offset, n);
  uint8_t* out = next(n + (n - 1) / 3);
  uint64_t o = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (i != 0 && (n - i) % 3 == 0) out[o++] = ',';
    out[o++] = digits[i];
  }
  return *this;
}

AreaText& AreaText::hex_byte(uint8_t byte) {
  uint8_t* out = next(2);
  out[0] = hex_digit_upper(byte >> 4);
  out[1] = hex_digit_upper(byte & 0x0F);
  return *this;
}

namespace {

// The cursor writers: a text from the cursor to anywhere up to the memory's end.
AreaText from_cursor(const Memory& m, uint64_t cursor) { return AreaText(m, Region{cursor, m.size() - cursor}); }

}  // namespace

uint64_t put_bytes(const Memory& m, uint64_t cursor, uint64_t source, uint64_t n) {
  return from_cursor(m, cursor).bytes(source, n).end();
}

uint64_t put_text(const Memory& m, uint64_t cursor, std::string_view text) {
  return from_cursor(m, cursor).text(text).end();
}

uint64_t put_decimal(const Memory& m, uint64_t cursor, uint64_t value) {
  return from_cursor(m, cursor).decimal(value).end();
}

uint64_t put_signed_decimal(const Memory& m, uint64_t cursor, int64_t value) {
  return from_cursor(m, cursor).signed_decimal(value).end();
}

uint64_t put_grouped_decimal(const Memory& m, uint64_t cursor, uint64_t value) {
  return from_cursor(m, cursor).grouped_decimal(value).end();
}

uint8_t hex_digit_upper(uint64_t value) {
  return static_cast<uint8_t>(value < 10 ? '0' + value : 'A' + (value - 10));
}

uint64_t put_hex_byte(const Memory& m, uint64_t cursor, uint8_t byte) {
  return from_cursor(m, cursor).hex_byte(byte).end();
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
    LoopState(m).set(LoopWord::kConsoleLost, 1);
}

bool console_lost(const Memory& m) { return LoopState(m).get(LoopWord::kConsoleLost) != 0; }

int64_t read_receive_deadline(const Memory& m) {
  LoopState s(m);
  read_or_fault(m, kChannelNetworkDeadline, s.address(LoopWord::kDeadlineWord), 8);
  return s.get(LoopWord::kDeadlineWord);
}

void set_receive_deadline(const Memory& m, int64_t ticks) {
  LoopState s(m);
  s.set(LoopWord::kDeadlineWord, ticks);
  if (m.host_write(kChannelNetworkDeadline, s.address(LoopWord::kDeadlineWord), 8) < 0)
    raise_fault(FaultCode::kChannelFailed);
}

int64_t read_or_fault(const Memory& m, uint64_t channel, uint64_t address, uint64_t capacity) {
  int64_t n = m.host_read(channel, address, capacity);
  if (n < 0) raise_fault(FaultCode::kChannelFailed);
  return n;
}

int64_t read_clock(const Memory& m, uint64_t clock_channel) {
  LoopState s(m);
  read_or_fault(m, clock_channel, s.address(LoopWord::kClockWord), 8);
  return s.get(LoopWord::kClockWord);
}

bool is_blank_byte(uint8_t byte, bool newline) {
  if (byte == 0x20 || byte == 0x09) return true;
  return newline && byte >= 0x0A && byte <= 0x0D;
}

}  // namespace vh
