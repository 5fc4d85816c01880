// Closing, removing and editing an account.
//
// Routes:
//   POST "/account/close"   handle_account_close      R37 (a live account), W61
//   POST "/account/delete"  handle_account_delete     W62
//   GET  "/account/edit"    handle_account_edit_page  R37, R85 (its fingerprint), R35, R34
//   POST "/account/edit"    handle_account_edit       R35, R34, R37, R85, W58, W59, R38, W60
//
// The close form and the remove button stand on the account page, which also
// links to the edit form. The account and routing numbers are never shown
// here: the edit form's number inputs start empty, and a number left blank
// keeps its stored value. When only one number is typed, the other is taken
// from the stored row; when the stored numbers cannot be read, neither is
// written, so a stored number is never replaced by an empty one.
//
// Closing and editing change only a live account: a form of a removed
// account (a stale tab) or an id that names none is sent to the Accounts
// list with nothing written. The edit page carries the fingerprint of the
// columns its save writes, notes and numbers (as stored, sealed) included,
// and a save from a page loaded before they were changed elsewhere (the
// account closed, say) writes nothing and says so.
#include <optional>
#include <utility>

#include "pages/records/record_forms.hpp"
#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr std::string_view kNotClosedTitle = "Account not closed";
constexpr std::string_view kNotClosedMessage = "Enter the date it closed: year, month and day.";
constexpr std::string_view kClosedLog = "account closed, id ";
constexpr std::string_view kRemovedLog = "account removed, id ";
constexpr std::string_view kEditedLog = "account edited, id ";
constexpr std::string_view kEditTitle = "Edit account";
// The account as the edit page saves it, and the words of its refusal once
// changed elsewhere.
constexpr EditedRecord kEditedAccount{stmt::R85_an_account_as_its_edit_page_saves_it, "/account/edit?id=",
                                      {"Account not saved", "account", Nav::kAccounts}};

// An edit whose details were saved before a later write was refused: what
// stands, what does not, and the way to the account.
constexpr std::string_view kDetailsSaved =
    "The account's bank, person, label, kind, dates, status, amounts, statement day and everyday flag were saved.";
constexpr std::string_view kNotesNotSaved =
    "Its notes were not saved, so the stored notes stand. Edit the account again to change them.";
constexpr std::string_view kNotesAndNumbersNotSaved =
    "Its notes and the numbers typed were not saved, so the stored notes, account number and routing number "
    "stand. Edit the account again to change them.";
constexpr std::string_view kDetailsAndNotesSaved =
    "The account's bank, person, label, kind, dates, status, amounts, statement day, everyday flag and notes "
    "were saved.";
constexpr std::string_view kNumbersNotSaved =
    "The numbers typed were not saved, so the stored account number and routing number stand. Edit the account "
    "again to change them.";
constexpr std::string_view kToAccount = "Go to the account";
constexpr std::string_view kAccountPath = "/account?id=";

constexpr TextField kLabel{"label", kShortTextBytes, "Label"};
constexpr TextField kKind{"kind", kShortTextBytes, "Kind"};
constexpr TextField kOpenedOn{"opened_on", kShortTextBytes, "Opened on"};
constexpr TextField kClosedOn{"closed_on", kShortTextBytes, "Closed on"};
constexpr TextField kStatus{"status", kShortTextBytes, "Status"};
constexpr TextField kSafeOn{"safe_on", kShortTextBytes, "Safe to close on"};
constexpr TextField kClawback{"clawback", kShortTextBytes, "Clawback until"};
constexpr TextField kNotes{"notes", kLongTextBytes, "Notes"};
constexpr TextField kAccountNumber{"account_number", kShortTextBytes, "Account number"};
constexpr TextField kRoutingNumber{"routing_number", kShortTextBytes, "Routing number"};
constexpr NumberField kStatementDay{"stmt_day", "Statement closes on day", kStatementDayMax};
constexpr MoneyField kOpening{"opening", "Opening balance"};
constexpr MoneyField kFeeMin{"fee_min", "Keep at least"};
constexpr MoneyField kMonthly{"monthly", "Monthly fee"};
constexpr MoneyField kAnnualFee{"annual_fee", "Annual fee"};

// The edit page's form stash: the account row of R37, kept while the bank
// and person selects run their statements.
enum TextSlot : uint64_t { kSlotLabel, kSlotKind, kSlotOpenedOn, kSlotClosedOn, kSlotStatus, kSlotSafeOn, kSlotClawback };
enum IntSlot : uint64_t {
  kSlotOpening,
  kSlotFeeMin,
  kSlotMonthly,
  kSlotInstitution,
  kSlotEntity,
  kSlotAnnualFee,
  kSlotStatementDay,
  kSlotEveryday,
};
constexpr uint64_t kLongNotes = 0;

// R37's columns.
enum AccountColumn : uint64_t {
  kColLabel = 1,
  kColKind = 2,
  kColStatus = 3,
  kColOpenedOn = 4,
  kColClosedOn = 5,
  kColOpening = 8,
  kColFeeMin = 9,
  kColMonthly = 10,
  kColSafeOn = 11,
  kColClawback = 12,
  kColNotes = 13,
  kColInstitution = 14,
  kColEntity = 15,
  kColAnnualFee = 16,
  kColStatementDay = 17,
  kColEveryday = 18,
};
// R38's columns.
constexpr uint64_t kStoredAccountNumber = 0;
constexpr uint64_t kStoredRoutingNumber = 1;

constexpr std::string_view kTypeSelect =
    "<label>Type<select id=acctype><option value=bank>Bank account</option>"
    "<option value=card>Credit card</option></select></label>";
constexpr std::string_view kSuggestionLists =
    "<datalist id=statuses><option value=open><option value=closed></datalist>"
    "<datalist id=acckinds><option value=checking><option value=savings><option value=credit>"
    "<option value=\"business checking\"><option value=\"business credit\"><option value=brokerage></datalist>";
constexpr std::string_view kEverydayText =
    "> Everyday account &mdash; one I would keep anyway. Its balance is not churn capital, so leave it out of "
    "the totals.</label>";

// ---- Close and remove -----------------------------------------------------------

Answer account_not_closed(Page& p, int64_t id) {
  p.begin(kNotClosedTitle, Nav::kDashboard);
  p.message(kNotClosedMessage);
  p.html("<p class=foot><a class=button href=/account?id=");
  p.integer(id);
  p.html(">Back to the account</a></p>");
  return p.end(kStatusBadRequest);
}

}  // namespace

Answer handle_account_close(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t id = p.form_int("id");
  const Text closed_on = p.form_text(kClosedOn);
  if (p.any_field_refused()) return p.not_saved_field();
  if (!p.is_valid_date_text(closed_on)) return account_not_closed(p, id);
  if (std::optional<Answer> gone = refuse_unless_live_account(p, id)) return *gone;
  if (!p.write(stmt::W61_close_an_account, closed_on, id).ok) return p.write_refused();
  p.log(kClosedLog, id);
  return p.redirect_to_account(id);
}

Answer handle_account_delete(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t id = p.form_int("id");
  if (id != 0) {
    if (!p.write(stmt::W62_remove_an_account, id).ok) return p.write_refused();
    p.log(kRemovedLog, id);
  }
  return p.redirect("/accounts");
}

// ---- The edit page ----------------------------------------------------------------

namespace {

void stash_account(Page& p) {
  p.stash_text(0, kColLabel, kSlotLabel);
  p.stash_text(0, kColKind, kSlotKind);
  p.stash_text(0, kColOpenedOn, kSlotOpenedOn);
  p.stash_text(0, kColClosedOn, kSlotClosedOn);
  p.stash_text(0, kColStatus, kSlotStatus);
  p.stash_text(0, kColSafeOn, kSlotSafeOn);
  p.stash_text(0, kColClawback, kSlotClawback);
  p.stash_long_text(0, kColNotes, kLongNotes);
  p.stash_int(0, kColOpening, kSlotOpening);
  p.stash_int(0, kColFeeMin, kSlotFeeMin);
  p.stash_int(0, kColMonthly, kSlotMonthly);
  p.stash_int(0, kColInstitution, kSlotInstitution);
  p.stash_int(0, kColEntity, kSlotEntity);
  p.stash_int(0, kColAnnualFee, kSlotAnnualFee);
  p.stash_int(0, kColStatementDay, kSlotStatementDay);
  p.stash_int(0, kColEveryday, kSlotEveryday);
}

// A money input holding the stashed amount, as the form reads it back.
void money_input(Page& p, const MoneyField& field, uint64_t slot) {
  p.html("<label>");
  p.html(field.label);
  p.html("<input name=");
  p.html(field.name);
  p.html(" value='");
  p.money_plain(p.stashed_int(slot));
  p.html("'></label>");
}

void number_input(Page& p, std::string_view label, std::string_view attributes) {
  p.html("<label>");
  p.html(label);
  p.html("<input ");
  p.html(attributes);
  p.html(" autocomplete=off value='' placeholder='leave blank to keep'></label>");
}

void person_and_bank(Page& p) {
  p.html("<label>Bank<select name=institution_id required>");
  p.options_from_query(stmt::R35_bank_list, p.stashed_int(kSlotInstitution));
  p.html("</select></label><label>Who<select name=entity_id required>");
  p.options_from_query(stmt::R34_people_list, p.stashed_int(kSlotEntity));
  p.html("</select></label>");
}

void amounts_and_dates(Page& p) {
  p.html("<div class=row>");
  p.stashed_input("Opened on", "type=date name=opened_on", kSlotOpenedOn);
  p.stashed_input("Closed on", "type=date name=closed_on", kSlotClosedOn);
  p.html("</div><div class='row bankonly'>");
  money_input(p, kOpening, kSlotOpening);
  money_input(p, kFeeMin, kSlotFeeMin);
  money_input(p, kMonthly, kSlotMonthly);
  p.html("</div><div class='row cardonly'>");
  money_input(p, kAnnualFee, kSlotAnnualFee);
  p.html("<label>Statement closes on day<input name=stmt_day inputmode=numeric value='");
  if (const int64_t day = p.stashed_int(kSlotStatementDay); day != 0) p.integer(day);
  p.html("'></label></div><div class=row>");
  p.stashed_input("Safe to close on", "type=date name=safe_on", kSlotSafeOn);
  p.stashed_input("Clawback until", "type=date name=clawback", kSlotClawback);
  p.html("</div>");
}

void numbers_flag_and_notes(Page& p) {
  p.html("<div class='row bankonly'>");
  number_input(p, "Routing number", "name=routing_number");
  p.html("</div>");
  number_input(p, "Account number", "name=account_number maxlength=4096");
  p.html("<label class=check><input type=checkbox name=everyday value=1");
  if (p.stashed_int(kSlotEveryday) != 0) p.html(" checked");
  p.html(kEverydayText);
  p.stashed_textarea("Notes", "name=notes rows=3", kLongNotes);
}

}  // namespace

Answer handle_account_edit_page(Page& p) {
  const int64_t id = p.query_int("id");
  if (!p.read(stmt::R37_one_account_with_bank_and_person, id) || p.rows() == 0) return p.redirect("/accounts");
  stash_account(p);
  Bytes fingerprint;
  if (std::optional<Answer> not_drawn =
          p.fingerprint(kEditedAccount, id, fingerprint, [&p] { return p.redirect("/accounts"); }))
    return *not_drawn;
  p.begin(kEditTitle, Nav::kAccounts);
  p.html("<div class=card><form method=post action=/account/edit>");
  p.csrf_input();
  p.html("<input type=hidden name=id value=");
  p.integer(id);
  p.html(">");
  p.fingerprint_input(fingerprint);
  person_and_bank(p);
  p.stashed_input("Label", "name=label required", kSlotLabel);
  p.html(kTypeSelect);
  p.html("<div class=row>");
  p.stashed_input("Kind", "name=kind list=acckinds", kSlotKind);
  p.stashed_input("Status", "name=status list=statuses", kSlotStatus);
  p.html("</div>");
  p.html(kSuggestionLists);
  amounts_and_dates(p);
  numbers_flag_and_notes(p);
  p.html("<button class=primary>Save</button> <a class=button href=/account?id=");
  p.integer(id);
  p.html(">Cancel</a></form></div>");
  return p.end();
}

// ---- The edit action --------------------------------------------------------------

namespace {

// The edit form as posted.
struct AccountForm {
  int64_t id = 0;
  int64_t institution_id = 0;
  int64_t entity_id = 0;
  Text label, kind, opened_on, closed_on, status, safe_on, clawback, notes;
  Text account_number, routing_number;
  int64_t opening = 0, fee_min = 0, monthly = 0, annual_fee = 0;
  int64_t statement_day = 0;
  int64_t everyday = 0;
};

void read_texts(Page& p, AccountForm& f) {
  f.label = p.form_text(kLabel);
  f.kind = p.form_text(kKind);
  f.opened_on = p.form_text(kOpenedOn);
  f.closed_on = p.form_text(kClosedOn);
  f.status = p.form_text(kStatus);
  f.safe_on = p.form_text(kSafeOn);
  f.clawback = p.form_text(kClawback);
  f.notes = p.form_text(kNotes);
  f.account_number = p.form_text(kAccountNumber);
  f.routing_number = p.form_text(kRoutingNumber);
}

// A date that is either empty or a calendar date.
bool date_or_empty(const Page& p, const Text& date) { return date.empty() || p.is_valid_date_text(date); }

// The refusal of the first check the form fails, in the form's order;
// nothing when it passes. The bank and person checks run statements of
// their own.
std::optional<Answer> first_failure(Page& p, AccountForm& f) {
  if (f.institution_id != 0 && !p.id_in_query(stmt::R35_bank_list, f.institution_id))
    return p.not_saved(Reason::kBankMissing);
  if (f.entity_id != 0 && !p.id_in_query(stmt::R34_people_list, f.entity_id))
    return p.not_saved(Reason::kPersonMissing);
  read_texts(p, f);
  if (p.any_field_refused()) return p.not_saved_field();
  if (!date_or_empty(p, f.opened_on) || !date_or_empty(p, f.closed_on)) return p.not_saved(Reason::kDate);
  if (!p.dates_in_order(f.opened_on, f.closed_on)) return p.not_saved(Reason::kClosingBeforeOpening);
  if (!date_or_empty(p, f.safe_on) || !date_or_empty(p, f.clawback)) return p.not_saved(Reason::kDate);
  for (const auto& [field, cents] : {std::pair{&kOpening, &f.opening}, std::pair{&kFeeMin, &f.fee_min},
                                     std::pair{&kMonthly, &f.monthly}, std::pair{&kAnnualFee, &f.annual_fee}}) {
    *cents = p.form_money(*field);
    if (money_refused(*cents)) return p.not_saved_amount(*field, *cents);
  }
  // A day that is no number is refused naming the field; digits past the
  // day's own limit, however many, with the day's sentence.
  f.statement_day = p.form_number(kStatementDay, Reason::kStatementDay);
  if (p.any_field_refused()) return p.not_saved_field();
  f.everyday = p.form_int("everyday");
  return std::nullopt;
}

bool numbers_typed(const AccountForm& f) { return !f.account_number.empty() || !f.routing_number.empty(); }

// The details were saved and a later write was refused: the edit that stands
// is logged, and the answer says what was saved and what was not.
Answer partly_edited(Page& p, int64_t id, std::string_view saved, std::string_view not_saved) {
  p.log(kEditedLog, id);
  return p.partly_saved(saved, not_saved, {{kToAccount, kAccountPath, id}});
}

// Writes the numbers when at least one was typed. A blank one takes its
// stored value; when the stored numbers cannot be read, both stay as they
// are and nothing is written. False when the database refused the write.
bool save_numbers(Page& p, const AccountForm& f) {
  if (!numbers_typed(f)) return true;
  if (!f.account_number.empty() && !f.routing_number.empty())
    return p.write(stmt::W60_an_accounts_numbers, f.account_number, f.routing_number, f.id).ok;
  if (!p.read(stmt::R38_account_numbers, f.id) || p.rows() == 0) return true;
  // The stored cells are bound straight from the result, which the write
  // replaces only once it runs.
  const Bytes account = f.account_number.empty() ? p.cell_text(0, kStoredAccountNumber) : f.account_number.bytes();
  const Bytes routing = f.routing_number.empty() ? p.cell_text(0, kStoredRoutingNumber) : f.routing_number.bytes();
  return p.write(stmt::W60_an_accounts_numbers, account, routing, f.id).ok;
}

}  // namespace

Answer handle_account_edit(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  AccountForm f;
  f.id = p.form_int("id");
  f.institution_id = p.form_int("institution_id");
  f.entity_id = p.form_int("entity_id");
  if (std::optional<Answer> refused = first_failure(p, f)) return *refused;
  if (std::optional<Answer> gone = refuse_unless_live_account(p, f.id)) return *gone;
  if (std::optional<Answer> changed = p.refuse_if_changed(kEditedAccount, f.id)) return *changed;
  // A form without its bank, person or label is no error: nothing is written.
  if (f.institution_id == 0 || f.entity_id == 0 || !f.label.has_value()) return p.redirect_to_account(f.id);
  if (!p.write(stmt::W58_edit_an_account, f.institution_id, f.entity_id, f.label, f.kind, f.opened_on,
               f.closed_on, f.status, f.opening, f.fee_min, f.monthly, f.safe_on, f.clawback, f.annual_fee,
               f.statement_day, f.id, f.everyday)
           .ok)
    return p.write_refused();
  if (!p.write(stmt::W59_an_accounts_notes, f.notes, f.id).ok)
    return partly_edited(p, f.id, kDetailsSaved, numbers_typed(f) ? kNotesAndNumbersNotSaved : kNotesNotSaved);
  if (!save_numbers(p, f)) return partly_edited(p, f.id, kDetailsAndNotesSaved, kNumbersNotSaved);
  p.log(kEditedLog, f.id);
  return p.redirect_to_account(f.id);
}

}  // namespace vh::pages
