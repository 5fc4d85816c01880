// A text built in the request's arena within a fixed capacity: for a file or
// a line that a page or the job writes out whole. Every append goes in whole
// or not at all, and once one did not fit nothing more goes in, so a text
// that fits() holds every piece appended, in order.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/memory.hpp"
#include "web/request.hpp"

namespace vh::web {

class ArenaText {
 public:
  // Takes the capacity's bytes of the arena.
  ArenaText(const Memory& m, uint64_t capacity) : m_(m), at_(arena_take(m, capacity)), capacity_(capacity) {}

  ArenaText& append(std::string_view text) {
    if (room_for(text.size())) {
      m_.copy_in(at_ + length_, text.data(), text.size());
      length_ += text.size();
    }
    return *this;
  }
  // The value in decimal, without a sign or leading zeros ("0" for zero).
  ArenaText& append_unsigned(uint64_t value) {
    char digits[20];
    uint64_t n = 0;
    do {
      digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    return append(std::string_view(digits + sizeof digits - n, n));
  }

  bool fits() const { return fits_; }
  Bytes bytes() const { return {at_, length_}; }

 private:
  bool room_for(uint64_t n) {
    if (fits_ && n > capacity_ - length_) fits_ = false;
    return fits_;
  }

  const Memory& m_;
  uint64_t at_;
  uint64_t capacity_;
  uint64_t length_ = 0;
  bool fits_ = true;
};

}  // namespace vh::web
