// The service's text writers and channel helpers. A cursor is the offset
// at which writing starts; every writer returns the offset just past what it
// wrote. Numbers go through the decimal scratch area.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/memory.hpp"
#include "host/api/layout.hpp"

namespace vh {

// A text written into one fixed area, through a memory limited to that area:
// a text that would run past the area's end is a bounds fault at the edge,
// never a write into the place after it. Every writer appends and answers
// the text for the next.
class AreaText {
 public:
  // Starts after the first `written` bytes already in the area.
  AreaText(const Memory& m, const Region& area, uint64_t written = 0)
      : m_(m), area_(m.view(area.offset, area.size)), start_(area.offset), length_(written) {
    area_.bytes(0, written);
  }

  AreaText& text(std::string_view text);
  // n bytes from anywhere in the working memory.
  AreaText& bytes(uint64_t source, uint64_t n);
  AreaText& decimal(uint64_t value);
  AreaText& signed_decimal(int64_t value);
  AreaText& grouped_decimal(uint64_t value);
  AreaText& hex_byte(uint8_t byte);

  // Where the text starts in the working memory, its length, and where it ends.
  uint64_t start() const { return start_; }
  uint64_t length() const { return length_; }
  uint64_t end() const { return start_ + length_; }

 private:
  uint8_t* next(uint64_t n) {
    uint8_t* at = area_.bytes(length_, n);
    length_ += n;
    return at;
  }

  const Memory& m_;
  Memory area_;
  uint64_t start_;
  uint64_t length_;
};

uint64_t put_bytes(const Memory& m, uint64_t cursor, uint64_t source, uint64_t n);
// A text of the program itself.
uint64_t put_text(const Memory& m, uint64_t cursor, std::string_view text);
uint64_t put_decimal(const Memory& m, uint64_t cursor, uint64_t value);
uint64_t put_signed_decimal(const Memory& m, uint64_t cursor, int64_t value);
uint64_t put_grouped_decimal(const Memory& m, uint64_t cursor, uint64_t value);
uint8_t hex_digit_upper(uint64_t value);
uint64_t put_hex_byte(const Memory& m, uint64_t cursor, uint8_t byte);

// host_write of what is left until all is written: 1, or 0 once a write
// answers 0. A negative answer is a failed channel call.
uint64_t write_all(const Memory& m, uint64_t channel, uint64_t address, uint64_t length);
// One host_write of the span on the console: true when the host took it. A
// console that cannot be written is no fault: once serving, the line is
// simply lost, and serving goes on.
bool console_write_span(const Memory& m, uint64_t channel, uint64_t address, uint64_t length);
// The same for a line of the start-up: a line the console refused is noted in
// the loop state, and the start-up ends at its next check (console_lost).
void startup_console_write(const Memory& m, uint64_t channel, uint64_t address, uint64_t length);
bool console_lost(const Memory& m);
// The open connection's receive deadline in ClockTicks (0 with none open), and
// moving it; a failed channel call is a fault.
int64_t read_receive_deadline(const Memory& m);
void set_receive_deadline(const Memory& m, int64_t ticks);
// One host_read; a negative answer is a failed channel call.
int64_t read_or_fault(const Memory& m, uint64_t channel, uint64_t address, uint64_t capacity);
// Reads the clock channel: 100-nanosecond units since 1601.
int64_t read_clock(const Memory& m, uint64_t clock_channel);
inline constexpr int64_t kTicksPerSecond = 10'000'000;

bool is_blank_byte(uint8_t byte, bool newline);

}  // namespace vh
