// The form stash and the row lookups.
//
// Every statement replaces the one result, so an edit page copies the cells
// it will write into its form into the stash before it runs the statements
// of its select elements. A text slot holds as many bytes as the short
// readers accept and a long slot as many as the long readers accept, so a
// value saved through a form is stashed whole and an unchanged save keeps
// it; a longer cell is cut before the first byte of the character that
// would not fit, never inside one. A page reads only the slots it filled
// itself in the same request: every request and job begins with the slots
// the one before filled cleared, so no value outlives its request.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/memory.hpp"
#include "service/contract/statements.hpp"
#include "web/request.hpp"

namespace vh::web {

// The text's length cut to the capacity, backed off to the first byte of a
// UTF-8 character so that no character is cut in two.
uint64_t cut_length(const uint8_t* text, uint64_t length, uint64_t capacity);

// Copies cell (row, column) of the current result into text slot 0 to 11, or
// long slot 0 (which 0) or 1 (any other); answers the length kept.
uint64_t stash_text(const Memory& m, uint64_t row, uint64_t column, uint64_t slot);
uint64_t stash_long_text(const Memory& m, uint64_t row, uint64_t column, uint64_t which);
// The cell read as an integer into integer slot 0 to 7; answers it.
int64_t stash_int(const Memory& m, uint64_t row, uint64_t column, uint64_t slot);
int64_t stashed_int(const Memory& m, uint64_t slot);
// Zero-fills what the previous request or job stashed (each text slot up to
// its length, and the integers) and empties every slot. Called once, as a
// request or a job begins.
void stash_clear_previous(const Memory& m);
// A slot's bytes, to bind or compare.
Bytes stashed_text(const Memory& m, uint64_t slot);
Bytes stashed_long(const Memory& m, uint64_t which);
// A slot, escaped, on the page; answers its length.
uint64_t html_append_stashed_text(const Memory& m, uint64_t slot);
// A long slot, escaped, as a textarea's content: after one line break more
// when it begins with one, because the parser drops the first.
void html_append_stashed_long(const Memory& m, uint64_t which);

// Runs the read statement with its one integer parameter and answers the
// index of the last row whose column 0 equals id; -1 when none or when the
// statement fails. The rows stay in the result for the caller.
int64_t find_row_by_id(const Memory& m, const ReadStatement& statement, int64_t parameter, int64_t id);
// The same for a parameterless read statement.
int64_t find_row_by_id(const Memory& m, const ReadStatement& statement, int64_t id);
uint64_t result_cell_len(const Memory& m, uint64_t row, uint64_t column);
// 1 when the cell is exactly these bytes.
int64_t cell_equals(const Memory& m, uint64_t row, uint64_t column, std::string_view text);

// 303 to the path followed by the id in decimal ("/institution?id=" and 7),
// built in the request state's scratch buffer.
int64_t redirect_with_id(const Memory& m, std::string_view path, int64_t id);
// 303 to "/account?id=" and the id.
int64_t redirect_to_account(const Memory& m, int64_t account_id);

}  // namespace vh::web
