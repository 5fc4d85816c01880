// A record of little-endian 64-bit words at a fixed place in the working
// memory, read and written by name.
//
// The record's whole extent is checked once, when the view is made; every
// word is then read and written through the raw pointer, so a view over a
// record that does not lie in the memory is a bounds fault at once, never a
// stray access later. `Word` is an enumeration of the word indexes that ends
// with kCount; a record may be longer than its words (bytes kept after them).
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

template <typename Word, uint64_t kBytes = 8 * static_cast<uint64_t>(Word::kCount)>
class WordRecord {
  static_assert(8 * static_cast<uint64_t>(Word::kCount) <= kBytes, "the words run past the record");

 public:
  static constexpr uint64_t kSize = kBytes;

  WordRecord(const Memory& m, uint64_t at) : at_(at), p_(m.bytes(at, kBytes)) {}

  uint64_t address() const { return at_; }
  uint64_t address(Word w) const { return at_ + offset(w); }
  uint64_t word(Word w) const { return load_le64(p_ + offset(w)); }
  void set_word(Word w, uint64_t v) const { store_le64(p_ + offset(w), v); }
  int64_t get(Word w) const { return static_cast<int64_t>(word(w)); }
  void set(Word w, int64_t v) const { set_word(w, static_cast<uint64_t>(v)); }

 private:
  static constexpr uint64_t offset(Word w) { return 8 * static_cast<uint64_t>(w); }

  uint64_t at_;
  uint8_t* p_;
};

}  // namespace vh
