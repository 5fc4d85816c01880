/*
 * Builds one statement request in the fixed request area, sends it on the read or write database
 * channel, and reads the reply's cells out of the single result buffer. query_begin writes the
 * statement index and parameter count and places the cursor after the request head. Each binder
 * then appends one parameter at the cursor, or sets the overflow flag so that query_run sends
 * nothing and records a failure instead. Request-state words hold the cursor, the overflow flag,
 * high-water marks of bytes used, and a cell cursor that lets cells be read in order without
 * rescanning. query_run and query_clear_previous reset that cell cursor because each new result
 * makes it stale.
 */
#include "web/query.hpp"

#include "service/contract/service_calls.hpp"
#include "web/frame.hpp"

namespace vh::web {
namespace {

using web_layout::kApplication;
using W = StateWord;

constexpr uint64_t kRequestArea = kApplication.query_request.offset;
constexpr uint64_t kRequestEnd = kApplication.query_request.end();
constexpr uint64_t kResult = kApplication.query_result.offset;
constexpr uint64_t kResultEnd = kApplication.query_result.end();
// The result head holds the status at offset 0, rows at 8 and columns at 16, and the first cell
// follows it.
constexpr uint64_t kFirstCell = kResult + kQueryResultHeadBytes;

constexpr std::string_view kUnreadableOpen =
    "<p class=msg>This list could not be read, so it is not shown: either it has more than ";
constexpr std::string_view kUnreadableClose =
    " rows, more than one page shows, or the database did not answer. Reload the page to try again.</p>";

// Room for the next parameter of n bytes at the cursor, or the request is
// marked as too large to send.
bool room_for(const RequestState& s, uint64_t n) {
  const uint64_t cursor = s.word(W::kQueryCursor);
  // Checking cursor <= kRequestEnd first keeps kRequestEnd - cursor from wrapping. Once the flag
  // is set, every later bind also fails, so the request stays unsent.
  if (s.get(W::kQueryOverflow) == 0 && cursor <= kRequestEnd && n <= kRequestEnd - cursor) return true;
  s.set(W::kQueryOverflow, 1);
  return false;
}

// Raises the request's record of the most bytes of a place written so far.
void note_used(const RequestState& s, StateWord word, uint64_t bytes) {
  // The mark only ever rises, so it keeps the largest span any statement wrote since the last
  // clear. query_clear_previous zero-fills exactly that span.
  if (bytes > s.word(word)) s.set_word(word, bytes);
}

// Moves the cursor past a parameter just written.
void advance_cursor(const RequestState& s, uint64_t to) {
  s.set_word(W::kQueryCursor, to);
  note_used(s, W::kQueryRequestUsed, to - kRequestArea);
}

// The failure result {3, 0, 0}, for a request that was never sent.
void record_failure(const Memory& m) {
  // Only the status is stored after the fill, so rows and columns read 0.
  m.fill(kResult, kQueryResultHeadBytes, 0);
  m.store_u64(kResult, kQueryFailed);
}

// The cell cursor and the row mark both return to cell 0. Without this, cell_address would walk on
// from an address in an older result.
void reset_cell_cursor(const RequestState& s) {
  s.set(W::kCellCursorIndex, 0);
  s.set_word(W::kCellCursorAddress, kFirstCell);
  s.set(W::kCellRowIndex, 0);
  s.set_word(W::kCellRowAddress, kFirstCell);
}

// The address of cell number `index` (row-major) of the row whose first
// cell is number `row_first`, walking from the cell located last when it
// lies at or before it, else from the first cell of the row located last
// when that does (so a row's cells read in any order cost one walk of the
// row), else from the first cell. Every step stays inside the result
// buffer; a result whose cells run past it is a fault.
uint64_t cell_address(const Memory& m, uint64_t index, uint64_t row_first) {
  const RequestState s(m);
  uint64_t at = s.word(W::kCellCursorAddress);
  uint64_t i = s.word(W::kCellCursorIndex);
  // Cells vary in length, so the walk cannot go backwards. It restarts from the row mark if that
  // is not past the target, else from cell 0.
  if (i > index) {
    const bool in_row = s.word(W::kCellRowIndex) <= index;
    at = in_row ? s.word(W::kCellRowAddress) : kFirstCell;
    i = in_row ? s.word(W::kCellRowIndex) : 0;
  }
  const uint8_t* base = m.bytes(kResult, kQueryResultBytesMax);
  for (; i < index; ++i) {
    // The start of the wanted row is recorded while walking past it, so later cells of the same
    // row walk from there.
    if (i == row_first) {
      s.set(W::kCellRowIndex, i);
      s.set_word(W::kCellRowAddress, at);
    }
    if (at + kQueryCellHeadBytes > kResultEnd) raise_fault(FaultCode::kBounds);
    const uint64_t length = load_le64(base + (at - kResult));
    // Written as a subtraction so that at plus head plus length cannot overflow. A 5-byte cell
    // takes its head plus 8 bytes, since cell data is padded to a multiple of 8.
    if (length > kResultEnd - at - kQueryCellHeadBytes) raise_fault(FaultCode::kBounds);
    at += kQueryCellHeadBytes + round_up8(length);
  }
  // When the target is itself the row's first cell, the loop ends before testing it, so the row
  // mark is set here.
  if (i == row_first) {
    s.set(W::kCellRowIndex, i);
    s.set_word(W::kCellRowAddress, at);
  }
  s.set_word(W::kCellCursorIndex, index);
  s.set_word(W::kCellCursorAddress, at);
  return at;
}

// When ran is false no rows are read and nothing is appended. Column 0 is parsed as the option
// value and column 1 is escaped as its label.
void append_options(const Memory& m, bool ran, int64_t selected) {
  const uint64_t rows = ran ? result_rows(m) : 0;
  for (uint64_t r = 0; r < rows; ++r) {
    const int64_t id = result_cell_int(m, r, 0);
    html_append(m, "<option value=");
    html_append_int(m, id);
    if (id == selected) html_append(m, " selected");
    html_append(m, ">");
    html_append_cell_escaped(m, r, 1);
    html_append(m, "</option>");
  }
}

}  // namespace

// The parameter count goes into the request head. The binders do not check it against the
// parameters they actually write.
uint64_t query_begin(const Memory& m, uint64_t index, uint64_t parameter_count) {
  const RequestState s(m);
  m.store_u64(kRequestArea, index);
  m.store_u64(kRequestArea + 8, parameter_count);
  s.set_word(W::kQueryCursor, kRequestArea + kQueryRequestHeadBytes);
  // Clears an overflow left by the previous statement.
  s.set(W::kQueryOverflow, 0);
  return index;
}

int64_t query_bind_int(const Memory& m, int64_t value) {
  const RequestState s(m);
  // When there is no room, nothing is written and value is returned unchanged; the overflow flag
  // makes query_run fail.
  if (!room_for(s, kQueryParamHeadBytes)) return value;
  const uint64_t at = s.word(W::kQueryCursor);
  m.store_u64(at, kParamInteger);
  m.store_i64(at + 8, value);
  advance_cursor(s, at + kQueryParamHeadBytes);
  return value;
}

uint64_t query_bind_text(const Memory& m, Bytes text) {
  const RequestState s(m);
  if (!room_for(s, kQueryParamHeadBytes + round_up8(text.length)) || round_up8(text.length) < text.length)
    return text.length;
  const uint64_t at = s.word(W::kQueryCursor);
  m.store_u64(at, kParamText);
  m.store_u64(at + 8, text.length);
  // The whole padded span is zeroed, then the text is moved over its start, so pad bytes are
  // always 0. For example, a 5-byte text ends in 3 zero bytes.
  m.fill(at + kQueryParamHeadBytes, round_up8(text.length), 0);
  m.move(at + kQueryParamHeadBytes, text.address, text.length);
  advance_cursor(s, at + kQueryParamHeadBytes + round_up8(text.length));
  return text.length;
}

uint64_t query_bind_text(const Memory& m, std::string_view text) {
  // arena_copy gives the text an address in memory, which the Bytes overload needs.
  return query_bind_text(m, arena_copy(m, text));
}

int64_t query_run(const Memory& m, bool is_write) {
  const RequestState s(m);
  // Reset before sending, on the failure path too, so cell reads of the new result start from cell
  // 0.
  reset_cell_cursor(s);
  if (s.get(W::kQueryOverflow) != 0) {
    record_failure(m);
    return 0;
  }
  // The length is the request head plus every parameter written.
  const uint64_t length = s.word(W::kQueryCursor) - kRequestArea;
  note_used(s, W::kQueryRequestUsed, length);
  int64_t received = 0;
  if (is_write) {
    db_write_send(m, kRequestArea, length);
    received = db_write_receive(m, kResult, kApplication.query_result.size);
  } else {
    db_read_send(m, kRequestArea, length);
    received = db_read_receive(m, kResult, kApplication.query_result.size);
  }
  // A received count of zero or less adds nothing to the mark.
  note_used(s, W::kQueryResultUsed, received > 0 ? static_cast<uint64_t>(received) : 0);
  // The status is read back from the buffer, so the reply's own status decides the answer.
  return result_status(m) == kQueryOk ? 1 : 0;
}

void query_clear_previous(const Memory& m) {
  const RequestState s(m);
  const uint64_t sent = s.word(W::kQueryRequestUsed);
  const uint64_t received = s.word(W::kQueryResultUsed);
  // The words first: a record that is out of its place faults this request, not every later one.
  s.set_word(W::kQueryRequestUsed, 0);
  s.set_word(W::kQueryResultUsed, 0);
  s.set_word(W::kQueryCursor, kRequestArea + kQueryRequestHeadBytes);
  if (sent > kApplication.query_request.size || received > kApplication.query_result.size)
    raise_fault(FaultCode::kBounds);
  // Only the bytes recorded as written are zeroed, not the areas' full size.
  m.fill(kRequestArea, sent, 0);
  m.fill(kResult, received, 0);
  record_failure(m);
  reset_cell_cursor(s);
}

uint64_t result_status(const Memory& m) { return m.load_u64(kResult); }
uint64_t result_rows(const Memory& m) { return result_status(m) == kQueryOk ? m.load_u64(kResult + 8) : 0; }
uint64_t result_cols(const Memory& m) { return result_status(m) == kQueryOk ? m.load_u64(kResult + 16) : 0; }

Bytes result_cell(const Memory& m, uint64_t row, uint64_t column) {
  const RequestState s(m);
  // Rows and columns are 0 unless the status is OK, so every cell of a failed result is out of
  // range and reads as empty.
  const uint64_t rows = result_rows(m), cols = result_cols(m);
  if (row >= rows || column >= cols) {
    s.set(W::kCellLength, 0);
    return {kFirstCell, 0};
  }
  // Row-major: with 3 columns, row 2 column 1 is cell 7, and that row's first cell is 6.
  const uint64_t at = cell_address(m, row * cols + column, row * cols);
  const uint64_t length = m.load_u64(at);
  s.set_word(W::kCellLength, length);
  return {at + kQueryCellHeadBytes, length};
}

int64_t result_cell_int(const Memory& m, uint64_t row, uint64_t column) {
  const Bytes cell = result_cell(m, row, column);
  if (cell.length == 0) return 0;
  const uint8_t* p = m.bytes(cell.address, cell.length);
  const bool negative = p[0] == '-';
  uint64_t value = 0;
  // No byte is checked to be a digit. For "-42" the '-' is skipped, value becomes 4 then 42, and 0
  // - 42 converts to -42.
  for (uint64_t i = negative ? 1 : 0; i < cell.length; ++i) value = value * 10 + (p[i] - uint64_t{'0'});
  return static_cast<int64_t>(negative ? uint64_t{0} - value : value);
}

void html_append_cell_escaped(const Memory& m, uint64_t row, uint64_t column) {
  html_append_escaped(m, result_cell(m, row, column));
}

uint64_t query_count_rows(const Memory& m, const ReadStatement& statement) {
  query_begin(m, statement.index, 0);
  // A failed statement and an empty result both give 0.
  return query_run(m, false) == 1 ? result_rows(m) : 0;
}

void html_options_from_query(const Memory& m, const ReadStatement& statement, int64_t selected) {
  query_begin(m, statement.index, 0);
  append_options(m, query_run(m, false) == 1, selected);
}

void html_options_from_query_p(const Memory& m, const ReadStatement& statement, int64_t parameter,
                               int64_t selected) {
  query_begin(m, statement.index, 1);
  query_bind_int(m, parameter);
  append_options(m, query_run(m, false) == 1, selected);
}

// Reads the current result, so after a failure it appends nothing.
void html_options_from_result(const Memory& m, int64_t selected) { append_options(m, true, selected); }

uint64_t load_account_requirements(const Memory& m, int64_t account_id) {
  const RequestState s(m);
  // The flag is cleared first, so it stays 0 whenever R63 fails.
  s.set(W::kOfferColumns, 0);
  query_begin(m, stmt::R63_account_requirements_with_offers.index, 1);
  query_bind_int(m, account_id);
  if (query_run(m, false) == 1) {
    // Only a column count above R45's marks the offer columns as present.
    if (result_cols(m) > stmt::R45_an_accounts_requirements.columns) s.set(W::kOfferColumns, 1);
    return result_rows(m);
  }
  query_begin(m, stmt::R45_an_accounts_requirements.index, 1);
  query_bind_int(m, account_id);
  // R45's outcome is not checked; if it fails, result_rows reads 0.
  query_run(m, false);
  return result_rows(m);
}

bool offer_columns(const Memory& m) { return RequestState(m).get(W::kOfferColumns) != 0; }

void html_list_unreadable(const Memory& m) {
  html_append(m, kUnreadableOpen);
  // The row limit is placed inside the sentence.
  html_append_int(m, static_cast<int64_t>(kQueryRowsMax));
  html_append(m, kUnreadableClose);
}

}  // namespace vh::web
