// The query kit: how the application runs a statement of the two catalogs and
// reads its rows. A QueryRequest is built in one fixed area (query_begin,
// one binder per parameter in placeholder order, query_run) and its
// QueryResult received into the one result buffer, which every statement
// overwrites; a handler that needs an earlier result copies what it needs
// first or runs the statement again.
//
// A failed statement is a value, not an error: query_run answers 0 and the
// result holds 0 rows and 0 columns. A failed database channel, or a reply
// the bridge cannot deliver, is a fault that ends the request with 500.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/memory.hpp"
#include "service/contract/statements.hpp"
#include "web/request.hpp"

namespace vh::web {

// Statement building and running, always in this order.
uint64_t query_begin(const Memory& m, uint64_t index, uint64_t parameter_count);
int64_t query_bind_int(const Memory& m, int64_t value);
// A text of the memory, zero-filled to a multiple of 8. A request that would
// outgrow its area is not sent: its query_run answers the failure result.
uint64_t query_bind_text(const Memory& m, Bytes text);
uint64_t query_bind_text(const Memory& m, std::string_view text);
// 1 when the result's status is 0. is_write picks the catalog.
int64_t query_run(const Memory& m, bool is_write);

// Zero-fills what the statements of the previous request or job wrote into
// the request area and the result buffer (the bytes the most any of them
// wrote, not the areas' size); the result then reads as a failure until a
// statement runs. Called once, as a request or a job begins.
void query_clear_previous(const Memory& m);

// The current result: its status, rows and columns as received (0 rows and 0
// columns after a failure).
uint64_t result_status(const Memory& m);
uint64_t result_rows(const Memory& m);
uint64_t result_cols(const Memory& m);
// The cell's first byte, its length also left in the request state. A row or
// column outside the result reads as an empty cell.
Bytes result_cell(const Memory& m, uint64_t row, uint64_t column);
// The cell as a signed decimal integer: an empty cell is 0, a leading "-"
// negates, every other byte is folded in as value * 10 + (byte - 48) in
// unsigned arithmetic, so no text can overflow a signed number.
int64_t result_cell_int(const Memory& m, uint64_t row, uint64_t column);
// The cell, escaped, on the page.
void html_append_cell_escaped(const Memory& m, uint64_t row, uint64_t column);

// Compound operations; each runs statements of its own and replaces the result.
// Rows of a parameterless read statement, 0 when it fails.
uint64_t query_count_rows(const Memory& m, const ReadStatement& statement);
// One <option> per row (value column 0, label column 1, escaped), " selected"
// where the id equals selected; nothing when the statement fails.
void html_options_from_query(const Memory& m, const ReadStatement& statement, int64_t selected);
void html_options_from_query_p(const Memory& m, const ReadStatement& statement, int64_t parameter,
                               int64_t selected);
// The same options from the current result, for a page that read the list
// itself so that it can say so when the list could not be read.
void html_options_from_result(const Memory& m, int64_t selected);
// The account's requirement rows: R63 (with the linked offer's id and name as
// columns 14 and 15), or R45 when R63 fails; sets the offer-columns flag
// only when R63 answered. Answers the row count of the result now held.
uint64_t load_account_requirements(const Memory& m, int64_t account_id);
bool offer_columns(const Memory& m);

// The notice a list section shows when its statement failed, in place of the
// rows and of the list's empty text. The host answers a result of more than
// its row limit as an ordinary failure, so the sentence names that cause too.
void html_list_unreadable(const Memory& m);

}  // namespace vh::web
