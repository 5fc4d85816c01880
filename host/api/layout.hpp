// Places in the working memory, and the one way they are laid out.
//
// A Region is an offset and a size. Every layer that owns part of the memory
// lays out its places with one Layout over its block, one place after the
// other, in a struct whose members are initialised in declaration order:
//
//   struct Places {
//     Layout layout{block};
//     Region first = layout.take(64);
//     Region second = layout.take(4'096, 4'096);
//   };
//   inline constexpr Places kPlaces{};
//
// Each place starts at or after the end of the one before and ends inside the
// block, so places of one layout cannot overlap. A place whose address is
// fixed from outside (by a peer that relies on it) is taken with take_at,
// which refuses an address behind the places already taken. A layout that
// breaks either rule does not compile: the constant evaluation stops at a
// call of one of the functions below, whose name says what went wrong.
#pragma once

#include <cstdint>

namespace vh {

struct Region {
  uint64_t offset;
  uint64_t size;
  constexpr uint64_t end() const { return offset + size; }
  constexpr bool contains(const Region& inner) const {
    return inner.offset >= offset && inner.size <= size && inner.offset - offset <= size - inner.size;
  }
};

// Never defined as constexpr: reaching one while a layout is evaluated is the
// compile error that names the fault.
inline void layout_place_runs_past_its_block() {}
inline void layout_fixed_place_lies_behind_the_places_before_it() {}
inline void layout_alignment_is_not_a_power_of_two() {}

class Layout {
 public:
  constexpr explicit Layout(Region block) : block_(block), next_(block.offset) {}

  // The next place of `size` bytes, its start raised to a multiple of `align`.
  constexpr Region take(uint64_t size, uint64_t align = 8) {
    if (align == 0 || (align & (align - 1)) != 0) layout_alignment_is_not_a_power_of_two();
    const uint64_t at = (next_ + align - 1) & ~(align - 1);
    if (at < next_) layout_place_runs_past_its_block();
    return place(at, size);
  }
  // A place that must start at `offset`: the gap before it stays unused.
  constexpr Region take_at(uint64_t offset, uint64_t size) {
    if (offset < next_) layout_fixed_place_lies_behind_the_places_before_it();
    return place(offset, size);
  }
  constexpr Region take_at(Region fixed) { return take_at(fixed.offset, fixed.size); }
  // Everything from the next free byte up to `end`.
  constexpr Region take_until(uint64_t end) {
    if (end < next_) layout_fixed_place_lies_behind_the_places_before_it();
    return place(next_, end - next_);
  }
  // Everything that is left of the block.
  constexpr Region take_rest() { return take_until(block_.end()); }

  constexpr Region block() const { return block_; }
  // The first byte after the places taken so far.
  constexpr uint64_t next() const { return next_; }

 private:
  constexpr Region place(uint64_t at, uint64_t size) {
    if (at < block_.offset || at > block_.end() || size > block_.end() - at)
      layout_place_runs_past_its_block();
    next_ = at + size;
    return {at, size};
  }

  Region block_;
  uint64_t next_;
};

}  // namespace vh
