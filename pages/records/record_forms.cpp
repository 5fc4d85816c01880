// What the actions on an account's own records share (see the header).
#include "pages/records/record_forms.hpp"

#include "pages/records/edit_form.hpp"

namespace vh::pages {

std::optional<Answer> refuse_field(Page& p) {
  // any_field_refused covers every field read on this request before the call, so callers read all
  // their fields first.
  if (p.any_field_refused()) return p.not_saved_field();
  return std::nullopt;
}

std::optional<Answer> read_date(Page& p, const TextField& field, Text& value) {
  // value is assigned before any check, so the caller's Text holds what was read even when the
  // answer is a refusal. An empty date passes.
  value = p.form_text(field);
  if (value.refused()) return p.not_saved_field();
  if (!value.empty() && !p.is_valid_date_text(value)) return p.not_saved(Reason::kDate);
  return std::nullopt;
}

std::optional<Answer> read_money(Page& p, const MoneyField& field, int64_t& cents) {
  // cents is assigned first as well, so the refusal page can name the amount that was sent.
  cents = p.form_money(field);
  if (money_refused(cents)) return p.not_saved_amount(field, cents);
  return std::nullopt;
}

namespace {
constexpr std::string_view kAccountsPath = "/accounts";
}  // namespace

std::optional<Answer> refuse_unless_live_account(Page& p, int64_t account_id) {
  // Account 0 goes straight to the Accounts list without a read.
  if (account_id == 0) return p.redirect(kAccountsPath);
  if (!p.read(stmt::R37_one_account_with_bank_and_person, account_id)) return p.write_refused();
  // No row means the id names no live account.
  if (p.rows() == 0) return p.redirect(kAccountsPath);
  return std::nullopt;
}

std::optional<Answer> refuse_unless_live_record(Page& p, CheckedRead<1> record_account, int64_t id,
                                                int64_t* account_id) {
  if (id == 0) return p.redirect(kAccountsPath);
  if (!p.read(record_account, id)) return p.write_refused();
  if (p.rows() == 0) return p.redirect(kAccountsPath);
  // Column 0 of R65's first row is the record's own account. It is stored in *account_id before
  // that account is checked, so the value is set even when the next check refuses.
  const int64_t own_account = p.cell_int(0, 0);
  if (account_id != nullptr) *account_id = own_account;
  return refuse_unless_live_account(p, own_account);
}

std::optional<Answer> refuse_unless_offer_of(Page& p, int64_t account_id, int64_t offer_id) {
  // Offer 0 means no link and passes without a read.
  if (offer_id == 0) return std::nullopt;
  if (!p.read(stmt::R40_an_accounts_offers, account_id)) return p.write_refused();
  // R40 lists only this account's offers, so another account's offer, like an unknown id, is not
  // found.
  if (last_row_with_id(p, offer_id) < 0) return p.not_saved(Reason::kOfferNotTheAccounts);
  return std::nullopt;
}

Answer page_date_missing(Page& p, std::string_view title, std::string_view sentence, int64_t account_id) {
  p.begin(title, Nav::kDashboard);
  p.message(sentence);
  back_to_account_button(p, account_id);
  // The page goes out with status 400.
  return p.end(kStatusBadRequest);
}

void back_to_account_button(Page& p, int64_t account_id) {
  p.html("<p class=foot><a class=button href=/account?id=");
  p.integer(account_id);
  p.html(">Back to the account</a></p>");
}

Answer act_on_row(Page& p, CheckedWrite<1> write, std::string_view log_text) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t account_id = p.form_int("account");
  const int64_t id = p.form_int("id");
  // A form without its row is no error: nothing is written.
  if (id == 0) return p.redirect_to_account(account_id);
  // The id goes in twice: once as the logged number and once as the write's only value.
  return write_and_return(p, account_id, log_text, id, write, id);
}

// ---- Edit pages ----------------------------------------------------------------

void edit_form_open(Page& p, std::string_view action, int64_t id, int64_t account_id, Bytes fingerprint) {
  p.html("<div class=card><form method=post action=");
  p.html(action);
  p.html(">");
  p.csrf_input();
  p.html("<input type=hidden name=id value=");
  p.integer(id);
  p.html("><input type=hidden name=account value=");
  p.integer(account_id);
  p.html(">");
  p.fingerprint_input(fingerprint);
}

void edit_form_close(Page& p, int64_t account_id) {
  p.html("<button class=primary>Save</button> <a class=button href=/account?id=");
  p.integer(account_id);
  p.html(">Cancel</a></form></div>");
}

namespace {
// kInputClose ends the single-quoted value that the caller's opening starts with value=', then
// closes the input and its label.
constexpr std::string_view kInputClose = "'></label>";
}  // namespace

void input_value(Page& p, std::string_view opening, Bytes value) {
  p.html(opening);
  p.escaped(value);
  p.html(kInputClose);
}

void input_value(Page& p, std::string_view opening, int64_t number) {
  p.html(opening);
  p.integer(number);
  p.html(kInputClose);
}

void input_money(Page& p, std::string_view opening, int64_t cents) {
  p.html(opening);
  p.money_plain(cents);
  p.html(kInputClose);
}

void textarea_value(Page& p, std::string_view opening, Bytes text) {
  p.html(opening);
  textarea_content(p, text);
  p.html("</textarea></label>");
}

}  // namespace vh::pages
