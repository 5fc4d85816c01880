// Direct deposits recorded against an account: adding one, turning it off
// with the date it was turned off, removing it, and editing it on a page of
// its own. The turn-off date and the status are what the dashboard and the
// reminders read. Every action returns to the account page.
//
// Routes:
//   POST /dd/new     handle_direct_deposit_add: R37 (a live account), W82,
//                    "direct deposit added to account "
//   POST /dd/off     handle_direct_deposit_off: R81 and R37 (a live deposit of
//                    a live account), W84, "direct deposit turned off, id "
//   POST /dd/delete  handle_direct_deposit_delete: W85, "dd removed, id "
//   GET  /dd/edit    handle_direct_deposit_edit_page (query "account" and
//                    "id"): R48 (the account's live deposits), R90 (its
//                    fingerprint)
//   POST /dd/edit    handle_direct_deposit_edit: R81 and R37, R90, W83,
//                    "dd edited, id "
//
// The turn-off, remove and edit actions act on the deposit's id alone; the
// posted "account" only chooses where the answer goes. The turn-off and edit
// actions change only a live deposit of a live account: one whose account
// was removed (a stale tab) or an id that names none is sent to the Accounts
// list with nothing written. The edit page carries the fingerprint of the
// columns its save writes, and a save from a page loaded before they were
// changed elsewhere writes nothing and says so; turning a deposit off writes
// none of them, so it leaves such a page as it was.
#include <optional>
#include <string_view>

#include "pages/records/record_forms.hpp"
#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr TextField kSource{"source", kShortTextBytes, "Source"};
constexpr TextField kCadence{"cadence", kShortTextBytes, "Cadence"};
constexpr TextField kSetupOn{"setup_on", kShortTextBytes, "Set up on"};
constexpr TextField kTurnOffBy{"turn_off_by", kShortTextBytes, "Turn off by"};
constexpr TextField kNotes{"notes", kLongTextBytes, "Notes"};
constexpr TextField kOffOn{"on", kShortTextBytes, "Date"};
constexpr MoneyField kAmount{"amount", "Amount each"};

constexpr std::string_view kLogAdded = "direct deposit added to account ";
constexpr std::string_view kLogTurnedOff = "direct deposit turned off, id ";
constexpr std::string_view kLogRemoved = "dd removed, id ";
constexpr std::string_view kLogEdited = "dd edited, id ";

// The deposit as the edit page saves it, and the words of its refusal once
// changed elsewhere.
constexpr EditedRecord kEditedDeposit{stmt::R90_a_direct_deposit_as_its_edit_page_saves_it, "/dd/edit?id=",
                                      {"Direct deposit not saved", "direct deposit", Nav::kAccounts}};

constexpr std::string_view kNotOffTitle = "Deposit not turned off";
constexpr std::string_view kNotOffSentence = "Enter the date it was turned off: year, month and day.";

// The fields of the add and edit forms, once read.
struct DepositFields {
  int64_t account_id = 0, id = 0;
  Text source, cadence, setup_on, turn_off_by, notes;
  int64_t amount = 0;
};

// The two planned dates, each refused in its turn.
std::optional<Answer> read_dates(Page& p, DepositFields& d) {
  if (std::optional<Answer> refused = read_date(p, kSetupOn, d.setup_on)) return refused;
  return read_date(p, kTurnOffBy, d.turn_off_by);
}

// The add form's fields in its order: the dates before the amount.
std::optional<Answer> read_for_add(Page& p, DepositFields& d) {
  d.account_id = p.form_int("account");
  d.source = p.form_text(kSource);
  d.cadence = p.form_text(kCadence);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  if (std::optional<Answer> refused = read_dates(p, d)) return refused;
  d.notes = p.form_text(kNotes);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  return read_money(p, kAmount, d.amount);
}

// The edit form's fields in its order: the amount before the dates.
std::optional<Answer> read_for_edit(Page& p, DepositFields& d) {
  d.account_id = p.form_int("account");
  d.id = p.form_int("id");
  d.source = p.form_text(kSource);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  if (std::optional<Answer> refused = read_money(p, kAmount, d.amount)) return refused;
  d.cadence = p.form_text(kCadence);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  if (std::optional<Answer> refused = read_dates(p, d)) return refused;
  d.notes = p.form_text(kNotes);
  return refuse_field(p);
}

// ---- The edit page ----------------------------------------------------------------

// R48's columns.
constexpr uint64_t kSourceCol = 1, kAmountCents = 2, kCadenceCol = 3, kSetupOnCol = 4, kTurnOffByCol = 5,
                   kNotesCol = 8;

enum TextSlot : uint64_t { kSlotSource = 0, kSlotCadence = 1, kSlotSetupOn = 2, kSlotTurnOffBy = 3 };
constexpr uint64_t kSlotAmount = 0;
constexpr uint64_t kSlotNotes = 0;

void stash_deposit(Page& p, uint64_t row) {
  p.stash_text(row, kSourceCol, kSlotSource);
  p.stash_int(row, kAmountCents, kSlotAmount);
  p.stash_text(row, kCadenceCol, kSlotCadence);
  p.stash_text(row, kSetupOnCol, kSlotSetupOn);
  p.stash_text(row, kTurnOffByCol, kSlotTurnOffBy);
  p.stash_long_text(row, kNotesCol, kSlotNotes);
}

// The status and the turned-off date are not on the form.
void deposit_form(Page& p, int64_t id, int64_t account_id, Bytes fingerprint) {
  edit_form_open(p, "/dd/edit", id, account_id, fingerprint);
  input_value(p, "<label>Source<input name=source required value='", p.stashed_bytes(kSlotSource));
  input_money(p, "<label>Amount each<input name=amount value='", p.stashed_int(kSlotAmount));
  input_value(p, "<label>Cadence<input name=cadence value='", p.stashed_bytes(kSlotCadence));
  input_value(p, "<label>Set up on<input type=date name=setup_on value='", p.stashed_bytes(kSlotSetupOn));
  input_value(p, "<label>Turn off by<input type=date name=turn_off_by value='", p.stashed_bytes(kSlotTurnOffBy));
  textarea_value(p, "<label>Notes<textarea name=notes rows=2 maxlength=4000>", p.stashed_long_bytes(kSlotNotes));
  edit_form_close(p, account_id);
}

}  // namespace

Answer handle_direct_deposit_add(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  DepositFields d;
  if (std::optional<Answer> refused = read_for_add(p, d)) return *refused;
  if (std::optional<Answer> gone = refuse_unless_live_account(p, d.account_id)) return *gone;
  // A form without its source is no error: nothing is written.
  if (!d.source.has_value()) return p.redirect_to_account(d.account_id);
  // The statement writes the deposit "active", not yet turned off, live.
  return write_and_return(p, d.account_id, kLogAdded, d.account_id, stmt::W82_add_a_direct_deposit, d.account_id,
                          d.source, d.amount, d.cadence, d.setup_on, d.turn_off_by, d.notes);
}

Answer handle_direct_deposit_off(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t account_id = p.form_int("account");
  const int64_t id = p.form_int("id");
  const Text on = p.form_text(kOffOn);
  if (std::optional<Answer> refused = refuse_field(p)) return *refused;
  if (!p.is_valid_date_text(on)) return page_date_missing(p, kNotOffTitle, kNotOffSentence, account_id);
  if (std::optional<Answer> gone = refuse_unless_live_record(p, stmt::R81_the_account_of_a_live_direct_deposit, id))
    return *gone;
  // Turning off again overwrites the date.
  return write_and_return(p, account_id, kLogTurnedOff, id, stmt::W84_direct_deposit_turned_off, on, id);
}

Answer handle_direct_deposit_delete(Page& p) {
  return act_on_row(p, stmt::W85_remove_a_direct_deposit, kLogRemoved);
}

Answer handle_direct_deposit_edit_page(Page& p) {
  const int64_t id = p.query_int("id");
  const int64_t account_id = p.query_int("account");
  // Not among the account's live deposits (another account's, a removed one) or unreadable.
  const int64_t row = p.find_row_by_id(stmt::R48_an_accounts_direct_deposits, account_id, id);
  if (row < 0) return p.redirect_to_account(account_id);
  stash_deposit(p, static_cast<uint64_t>(row));
  Bytes fingerprint;
  if (std::optional<Answer> not_drawn =
          p.fingerprint(kEditedDeposit, id, fingerprint, [&] { return p.redirect_to_account(account_id); }))
    return *not_drawn;
  p.begin("Edit direct deposit", Nav::kAccounts);
  deposit_form(p, id, account_id, fingerprint);
  return p.end();
}

Answer handle_direct_deposit_edit(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  DepositFields d;
  if (std::optional<Answer> refused = read_for_edit(p, d)) return *refused;
  if (std::optional<Answer> gone = refuse_unless_live_record(p, stmt::R81_the_account_of_a_live_direct_deposit, d.id))
    return *gone;
  if (std::optional<Answer> changed = p.refuse_if_changed(kEditedDeposit, d.id, d.account_id)) return *changed;
  // Replaces the six columns whatever they held: an empty source is stored empty.
  return write_and_return(p, d.account_id, kLogEdited, d.id, stmt::W83_edit_a_direct_deposit, d.source, d.amount,
                          d.cadence, d.setup_on, d.turn_off_by, d.notes, d.id);
}

}  // namespace vh::pages
