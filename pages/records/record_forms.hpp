// What the actions on an account's own records (its offers, requirements,
// direct deposits, ledger entries and credentials) share: reading a date or
// an amount in its turn, the checks that an add names a live account, that
// an action names a live record of a live account and that a record names
// only an offer of its own account, the page that asks
// again for a date that was left out, the one-button actions on a row, and
// the pieces of their edit pages.
//
// Every action returns to the account page, but an add naming no live
// account, or an action on a record that is gone or whose account is, goes
// to the Accounts list. A write the database refuses is answered with the
// refusal page and logged as nothing; a write that ran is logged even when
// it changed no row.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "web/page.hpp"

namespace vh::pages {

// The refusal of the first field read so far that cannot be saved as sent, if any.
std::optional<Answer> refuse_field(Page& p);

// Reads a date field into value; refuses a value too long for the field, or
// one that is neither empty nor a calendar date (YYYY-MM-DD).
std::optional<Answer> read_date(Page& p, const TextField& field, Text& value);

// Reads a money field into cents; refuses a value that is not an amount,
// and one above the largest amount naming the field and that amount.
std::optional<Answer> read_money(Page& p, const MoneyField& field, int64_t& cents);

// An add stores its row only against a live account. When the id names none
// (0, an id no account has, a removed account: a stale form from another tab
// or a hand-made post) the answer is the way to the Accounts list, and when
// the account cannot be read the refusal page; nothing when it is live.
std::optional<Answer> refuse_unless_live_account(Page& p, int64_t account_id);

// An action on one record of an account (a requirement, an offer, a direct
// deposit, a credential) changes it only while the record and its own
// account are live: the statement gives the account of the live record with
// the id, whatever account the form posted. Otherwise the answers are those
// of refuse_unless_live_account: the way to the Accounts list when the id
// names no live record or its account is gone, the refusal page when either
// cannot be read. When it answers nothing, *account_id (if given) holds the
// record's own account.
std::optional<Answer> refuse_unless_live_record(Page& p, CheckedRead<1> record_account, int64_t id,
                                                int64_t* account_id = nullptr);

// A record of an account (a requirement, a document) links an offer only
// when it is a live offer of that same account, or none (0). Another
// account's offer, a removed one or an id no offer has is refused with the
// "Not saved" page that says the offer is not one of this account's, and
// offers that cannot be read with the refusal page; nothing when the link
// may be stored.
std::optional<Answer> refuse_unless_offer_of(Page& p, int64_t account_id, int64_t offer_id);

// "Back to the account" as the page's foot.
void back_to_account_button(Page& p, int64_t account_id);

// The 400 page of an action whose date was left out or is not a date: the
// title, the sentence, and the way back to the account.
Answer page_date_missing(Page& p, std::string_view title, std::string_view sentence, int64_t account_id);

// The action of a row's one button: after the form's token, the posted
// "account" and "id"; when the id is set, the write with the id and the log
// line; then back to the account.
Answer act_on_row(Page& p, CheckedWrite<1> write, std::string_view log_text);

// An action's one write, logged when the database took it, and the way back
// to the account; the refusal page when it did not.
template <typename... Values>
Answer write_and_return(Page& p, int64_t account_id, std::string_view log_text, int64_t logged,
                        CheckedWrite<sizeof...(Values)> write, const Values&... values) {
  if (!p.write(write, values...).ok) return p.write_refused();
  p.log(log_text, logged);
  return p.redirect_to_account(account_id);
}

// ---- Edit pages ----------------------------------------------------------------

// The card and form of an edit page, its CSRF input, the hidden "id" and
// "account" (both as the query gave them) and the fingerprint of the record
// as the page read it.
void edit_form_open(Page& p, std::string_view action, int64_t id, int64_t account_id, Bytes fingerprint);
// The Save button and the way back to the account, closing the form.
void edit_form_close(Page& p, int64_t account_id);

// An input whose opening markup ends in "value='": the value escaped, then
// the input's and its label's end.
void input_value(Page& p, std::string_view opening, Bytes value);
void input_value(Page& p, std::string_view opening, int64_t number);
void input_money(Page& p, std::string_view opening, int64_t cents);
// A textarea whose opening markup ends at its start tag, holding text, then
// the textarea's and its label's end.
void textarea_value(Page& p, std::string_view opening, Bytes text);

}  // namespace vh::pages
