#include "web/stash.hpp"

#include "core/buffer.hpp"
#include "service/contract/places.hpp"
#include "web/frame.hpp"
#include "web/query.hpp"

namespace vh::web {
namespace {

using contract::kServiceCalls;
using web_layout::kApplication;
using W = StateWord;

constexpr uint64_t kDecimal = 10;
constexpr std::string_view kAccountPath = "/account?id=";

void check_slot(uint64_t slot, uint64_t slots) {
  if (slot >= slots) raise_fault(FaultCode::kBounds);
}

// Zero-fills the first `length` bytes of a slot of `capacity` bytes; a
// length past the slot means its record was overwritten, which is a fault.
void clear_slot(const Memory& m, uint64_t slot, uint64_t capacity, uint64_t length) {
  if (length > capacity) raise_fault(FaultCode::kBounds);
  m.fill(slot, length, 0);
}

// Copies the cell into dest (capacity bytes) over a value of `before` bytes,
// and zero-fills what of that value lies past the new one, so the slot's
// length always covers every byte it holds; answers the length kept.
uint64_t copy_cell(const Memory& m, uint64_t row, uint64_t column, uint64_t dest, uint64_t capacity,
                   uint64_t before) {
  const Bytes cell = result_cell(m, row, column);
  const uint64_t n = cut_length(m.bytes(cell.address, cell.length), cell.length, capacity);
  m.move(dest, cell.address, n);
  if (before > n) clear_slot(m, dest + n, capacity - n, before - n);
  return n;
}

uint64_t text_slot(uint64_t slot) {
  check_slot(slot, web_layout::kStashTextSlots);
  return kApplication.stash_texts.offset + slot * web_layout::kStashTextBytes;
}
uint64_t text_length_word(uint64_t slot) { return kApplication.stash_text_lengths.offset + 8 * slot; }
uint64_t long_slot(uint64_t which) {
  return kApplication.stash_longs.offset + (which == 0 ? 0 : web_layout::kStashLongBytes);
}
StateWord long_length_word(uint64_t which) { return which == 0 ? W::kLongStashLength0 : W::kLongStashLength1; }
uint64_t int_slot(uint64_t slot) {
  check_slot(slot, web_layout::kStashIntSlots);
  return kApplication.stash_ints.offset + 8 * slot;
}

// The last row of the statement just run whose column 0 is id, or -1.
int64_t last_row_with_id(const Memory& m, int64_t id) {
  const uint64_t rows = query_run(m, false) == 1 ? result_rows(m) : 0;
  int64_t found = -1;
  for (uint64_t r = 0; r < rows; ++r)
    if (result_cell_int(m, r, 0) == id) found = static_cast<int64_t>(r);
  return found;
}

}  // namespace

uint64_t cut_length(const uint8_t* text, uint64_t length, uint64_t capacity) {
  if (length <= capacity) return length;
  uint64_t n = capacity;
  while (n > 0 && (text[n] & 0xC0) == 0x80) --n;
  return n;
}

uint64_t stash_text(const Memory& m, uint64_t row, uint64_t column, uint64_t slot) {
  const uint64_t at = text_slot(slot);
  const uint64_t n = copy_cell(m, row, column, at, web_layout::kStashTextBytes, m.load_u64(text_length_word(slot)));
  m.store_u64(text_length_word(slot), n);
  return n;
}

uint64_t stash_long_text(const Memory& m, uint64_t row, uint64_t column, uint64_t which) {
  const RequestState s(m);
  const uint64_t n = copy_cell(m, row, column, long_slot(which), web_layout::kStashLongBytes,
                               s.word(long_length_word(which)));
  s.set_word(long_length_word(which), n);
  return n;
}

void stash_clear_previous(const Memory& m) {
  const RequestState s(m);
  uint64_t texts[web_layout::kStashTextSlots];
  uint64_t longs[web_layout::kStashLongSlots];
  // The lengths first: a length out of its slot faults this request, not every later one.
  for (uint64_t slot = 0; slot < web_layout::kStashTextSlots; ++slot) {
    texts[slot] = m.load_u64(text_length_word(slot));
    m.store_u64(text_length_word(slot), 0);
  }
  for (uint64_t which = 0; which < web_layout::kStashLongSlots; ++which) {
    longs[which] = s.word(long_length_word(which));
    s.set_word(long_length_word(which), 0);
  }
  for (uint64_t slot = 0; slot < web_layout::kStashTextSlots; ++slot)
    clear_slot(m, text_slot(slot), web_layout::kStashTextBytes, texts[slot]);
  for (uint64_t which = 0; which < web_layout::kStashLongSlots; ++which)
    clear_slot(m, long_slot(which), web_layout::kStashLongBytes, longs[which]);
  m.fill(kApplication.stash_ints.offset, kApplication.stash_ints.size, 0);
}

int64_t stash_int(const Memory& m, uint64_t row, uint64_t column, uint64_t slot) {
  const int64_t value = result_cell_int(m, row, column);
  m.store_i64(int_slot(slot), value);
  return value;
}

int64_t stashed_int(const Memory& m, uint64_t slot) { return m.load_i64(int_slot(slot)); }

Bytes stashed_text(const Memory& m, uint64_t slot) {
  const uint64_t at = text_slot(slot);
  return {at, m.load_u64(text_length_word(slot))};
}

Bytes stashed_long(const Memory& m, uint64_t which) {
  return {long_slot(which), RequestState(m).word(long_length_word(which))};
}

uint64_t html_append_stashed_text(const Memory& m, uint64_t slot) {
  const Bytes text = stashed_text(m, slot);
  html_append_escaped(m, text);
  return text.length;
}

void html_append_stashed_long(const Memory& m, uint64_t which) {
  const Bytes text = stashed_long(m, which);
  // The parser drops one line break right after a textarea's start tag: a
  // text that begins with one gets an extra, so the textarea holds it whole.
  if (text.length != 0) {
    const uint8_t first = m.load_u8(text.address);
    if (first == '\n' || first == '\r') html_append(m, "\n");
  }
  html_append_escaped(m, text);
}

int64_t find_row_by_id(const Memory& m, const ReadStatement& statement, int64_t parameter, int64_t id) {
  query_begin(m, statement.index, 1);
  query_bind_int(m, parameter);
  return last_row_with_id(m, id);
}

int64_t find_row_by_id(const Memory& m, const ReadStatement& statement, int64_t id) {
  query_begin(m, statement.index, 0);
  return last_row_with_id(m, id);
}

uint64_t result_cell_len(const Memory& m, uint64_t row, uint64_t column) {
  return result_cell(m, row, column).length;
}

int64_t cell_equals(const Memory& m, uint64_t row, uint64_t column, std::string_view text) {
  return bytes_equal(m, result_cell(m, row, column), text) ? 1 : 0;
}

int64_t redirect_with_id(const Memory& m, std::string_view path, int64_t id) {
  const uint64_t buf = kServiceCalls.scratch_buffer.offset;
  const uint64_t ok = kServiceCalls.scratch_status.offset;
  buffer_init_with_capacity(m, buf, kServiceCalls.scratch_area.offset, kServiceCalls.scratch_area.size);
  buffer_append_raw(m, buf, path.data(), path.size(), ok);
  const bool path_fits = m.load_u8(ok) == 1;
  buffer_append_int(m, buf, id, kDecimal, ok);
  // Every path of the system and any 64-bit id fit the scratch area.
  if (!path_fits || m.load_u8(ok) != 1) raise_fault(FaultCode::kBounds);
  return redirect_see_other(m, Bytes{buffer_data(m, buf), buffer_length(m, buf)});
}

int64_t redirect_to_account(const Memory& m, int64_t account_id) {
  return redirect_with_id(m, kAccountPath, account_id);
}

}  // namespace vh::web
