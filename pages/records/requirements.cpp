// Requirements: the conditions a bonus sets on one account, ticked off by
// hand. The account page lists them and carries the add form and the row
// buttons; every action here returns to it.
//
// Routes:
//   POST /req/new     handle_requirement_add: R37 (a live account), R44 and
//                     R40 (a live type, and an offer of that account), W75,
//                     "requirement added to account "
//   POST /req/done    handle_requirement_done: R79 and R37 (a live requirement
//                     of a live account), W77, "requirement completed, id "
//   POST /req/reopen  handle_requirement_reopen: R79 and R37, W78,
//                     "requirement reopened, id "
//   POST /req/delete  handle_requirement_delete: W79, "req removed, id "
//   GET  /req/edit    handle_requirement_edit_page (query "account" and "id"):
//                     R63 (the account's requirements with their offers;
//                     when it fails, R45 finds the row and the page says the
//                     offers could not be read), R89 (its fingerprint), R44
//                     (the types), R40 (the account's offers)
//   POST /req/edit    handle_requirement_edit: R79 and R37, R89, R40 (an offer
//                     of the requirement's own account), W76, "req edited, id "
//
// The done, reopen, remove and edit actions act on the requirement's id
// alone; the posted "account" only chooses where the answer goes. All but
// the removal change only a live requirement of a live account: one whose
// account was removed (a stale tab) or an id that names none is sent to the
// Accounts list with nothing written. The edit page carries the fingerprint
// of the columns its save writes, and a save from a page loaded before they
// were changed elsewhere writes nothing and says so; ticking a requirement
// done or reopening it writes none of them, so it leaves such a page as it
// was.
#include <optional>
#include <string_view>

#include "pages/records/edit_form.hpp"
#include "pages/records/record_forms.hpp"
#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr TextField kLabel{"label", kShortTextBytes, "What"};
constexpr TextField kStartsOn{"starts_on", kShortTextBytes, "Starts on"};
constexpr TextField kDueOn{"due_on", kShortTextBytes, "Due on"};
constexpr TextField kNotes{"notes", kLongTextBytes, "Notes"};
constexpr TextField kDoneOn{"on", kShortTextBytes, "Date"};
constexpr MoneyField kAmount{"amount", "Amount each"};
constexpr NumberField kCount{"count", "How many"};
constexpr NumberField kWindow{"window", "Window in days"};
constexpr NumberField kLead{"lead", "Warn me this many days ahead"};

constexpr std::string_view kLogAdded = "requirement added to account ";
constexpr std::string_view kLogCompleted = "requirement completed, id ";
constexpr std::string_view kLogReopened = "requirement reopened, id ";
constexpr std::string_view kLogRemoved = "req removed, id ";
constexpr std::string_view kLogEdited = "req edited, id ";

constexpr std::string_view kEditTitle = "Edit requirement";
// The requirement as the edit page saves it, and the words of its refusal
// once changed elsewhere.
constexpr EditedRecord kEditedRequirement{stmt::R89_a_requirement_as_its_edit_page_saves_it, "/req/edit?id=",
                                          {"Requirement not saved", "requirement", Nav::kAccounts}};
constexpr std::string_view kNotDoneTitle = "Requirement not done";
constexpr std::string_view kNotDoneSentence = "Enter the date it was done: year, month and day.";

// The fields of the add and edit forms, once read.
struct RequirementFields {
  int64_t account_id = 0, id = 0, type_id = 0, offer_id = 0;
  Text label, starts_on, due_on, notes;
  int64_t amount = 0, count = 0, window = 0, lead = 0;
};

// The two dates, each refused in its turn.
std::optional<Answer> read_dates(Page& p, RequirementFields& r) {
  if (std::optional<Answer> refused = read_date(p, kStartsOn, r.starts_on)) return refused;
  return read_date(p, kDueOn, r.due_on);
}

// The add form's fields in its order: the dates before the amount.
std::optional<Answer> read_for_add(Page& p, RequirementFields& r) {
  r.account_id = p.form_int("account");
  r.type_id = p.form_int("type_id");
  r.label = p.form_text(kLabel);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  if (std::optional<Answer> refused = read_dates(p, r)) return refused;
  r.notes = p.form_text(kNotes);
  r.count = p.form_number(kCount);
  r.window = p.form_number(kWindow);
  r.lead = p.form_number(kLead);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  if (std::optional<Answer> refused = read_money(p, kAmount, r.amount)) return refused;
  r.offer_id = p.form_int("offer_id");
  return std::nullopt;
}

// The edit form's fields in its order: the amount before the dates.
std::optional<Answer> read_for_edit(Page& p, RequirementFields& r) {
  r.account_id = p.form_int("account");
  r.id = p.form_int("id");
  r.type_id = p.form_int("type_id");
  r.label = p.form_text(kLabel);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  if (std::optional<Answer> refused = read_money(p, kAmount, r.amount)) return refused;
  r.count = p.form_number(kCount);
  r.window = p.form_number(kWindow);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  if (std::optional<Answer> refused = read_dates(p, r)) return refused;
  r.lead = p.form_number(kLead);
  r.notes = p.form_text(kNotes);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  // Absent (the edit page always sends it) is 0: the requirement is unlinked.
  r.offer_id = p.form_int("offer_id");
  return std::nullopt;
}

// A new requirement's type must be a live requirement type, and its offer,
// when it names one, a live offer of its account; the refusal page when
// either list cannot be read.
std::optional<Answer> links_refusal(Page& p, const RequirementFields& r) {
  if (!p.read(stmt::R44_requirement_types)) return p.write_refused();
  if (last_row_with_id(p, r.type_id) < 0) return p.not_saved(Reason::kRequirementTypeMissing);
  return refuse_unless_offer_of(p, r.account_id, r.offer_id);
}

// ---- The edit page ----------------------------------------------------------------

// The requirement rows' columns (R63's; R45 has all but the offer's).
constexpr uint64_t kTypeId = 1, kTypeName = 2, kLabelCol = 3, kTargetCents = 4, kTargetCount = 5,
                   kWindowDays = 6, kStartsOnCol = 7, kDueOnCol = 8, kLeadDays = 9, kNotesCol = 12, kOfferId = 14;

// The stash: the requirement's row, kept while the selects' statements run.
enum TextSlot : uint64_t { kSlotLabel = 0, kSlotStartsOn = 1, kSlotDueOn = 2, kSlotTypeName = 3 };
enum IntSlot : uint64_t {
  kSlotTypeId = 0,
  kSlotTarget = 1,
  kSlotCount = 2,
  kSlotWindow = 3,
  kSlotLead = 4,
  kSlotOfferId = 5,
};
constexpr uint64_t kSlotNotes = 0;

// The index of the requirement's row among the account's live requirements,
// or -1 (also when the statement failed); the last row with the id wins.
int64_t find_requirement_row(Page& p, int64_t account_id, int64_t id) {
  p.load_account_requirements(account_id);
  return last_row_with_id(p, id);
}

void stash_requirement(Page& p, uint64_t row) {
  p.stash_int(row, kTypeId, kSlotTypeId);
  p.stash_text(row, kLabelCol, kSlotLabel);
  p.stash_int(row, kTargetCents, kSlotTarget);
  p.stash_int(row, kTargetCount, kSlotCount);
  p.stash_int(row, kWindowDays, kSlotWindow);
  p.stash_text(row, kStartsOnCol, kSlotStartsOn);
  p.stash_text(row, kDueOnCol, kSlotDueOn);
  p.stash_int(row, kLeadDays, kSlotLead);
  p.stash_long_text(row, kNotesCol, kSlotNotes);
  p.stash_text(row, kTypeName, kSlotTypeName);
  p.stash_int(row, kOfferId, kSlotOfferId);
}

// A value the select's list no longer holds (a removed type or offer) stays
// selected as an option of its own, so saving the page unchanged never
// changes it unseen: a removed type is kept, and a removed offer refused
// with the reason, so the user chooses another. Opens that option and
// answers true when it is needed.
bool kept_option_open(Page& p, int64_t id, bool listed) {
  if (id == 0 || listed) return false;
  p.html("<option value=");
  p.integer(id);
  p.html(" selected>");
  return true;
}

void type_select(Page& p) {
  const int64_t type_id = p.stashed_int(kSlotTypeId);
  p.html("<label>Type<select name=type_id required>");
  if (kept_option_open(p, type_id, p.id_in_query(stmt::R44_requirement_types, type_id))) {
    p.escaped(p.stashed_bytes(kSlotTypeName));
    p.html("</option>");
  }
  p.options_from_query(stmt::R44_requirement_types, type_id);
  p.html("</select></label>");
}

void offer_select(Page& p, int64_t account_id) {
  const int64_t offer_id = p.stashed_int(kSlotOfferId);
  p.html("<label>For which offer<select name=offer_id><option value=0>&mdash; not linked &mdash;</option>");
  if (kept_option_open(p, offer_id, p.find_row_by_id(stmt::R40_an_accounts_offers, account_id, offer_id) >= 0)) {
    p.html("&mdash; an offer no longer listed &mdash;</option>");
  }
  p.options_from_query(stmt::R40_an_accounts_offers, account_id, offer_id);
  p.html("</select></label>");
}

void requirement_form(Page& p, int64_t id, int64_t account_id, Bytes fingerprint) {
  edit_form_open(p, "/req/edit", id, account_id, fingerprint);
  type_select(p);
  input_value(p, "<label>What<input name=label required value='", p.stashed_bytes(kSlotLabel));
  input_money(p, "<label>Amount each<input name=amount value='", p.stashed_int(kSlotTarget));
  input_value(p, "<label>How many<input name=count inputmode=numeric value='", p.stashed_int(kSlotCount));
  input_value(p, "<label>Window in days<input name=window inputmode=numeric value='", p.stashed_int(kSlotWindow));
  input_value(p, "<label>Starts on<input type=date name=starts_on value='", p.stashed_bytes(kSlotStartsOn));
  input_value(p, "<label>Due on<input type=date name=due_on value='", p.stashed_bytes(kSlotDueOn));
  input_value(p, "<label>Warn me this many days ahead<input name=lead inputmode=numeric value='",
              p.stashed_int(kSlotLead));
  textarea_value(p, "<label>Notes<textarea name=notes rows=2 maxlength=4000>", p.stashed_long_bytes(kSlotNotes));
  offer_select(p, account_id);
  edit_form_close(p, account_id);
}

// Without the offer columns the requirement's offer is not at hand, and a
// form without it would unlink the requirement when saved unchanged: the
// notice stands in the form's place, and nothing can be saved from here.
Answer offer_unreadable(Page& p, int64_t account_id) {
  p.begin(kEditTitle, Nav::kAccounts);
  p.list_unreadable();
  back_to_account_button(p, account_id);
  return p.end();
}

}  // namespace

Answer handle_requirement_add(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  RequirementFields r;
  if (std::optional<Answer> refused = read_for_add(p, r)) return *refused;
  if (std::optional<Answer> gone = refuse_unless_live_account(p, r.account_id)) return *gone;
  // A form without its type or label is no error: nothing is written.
  if (r.type_id == 0 || !r.label.has_value()) return p.redirect_to_account(r.account_id);
  if (std::optional<Answer> refused = links_refusal(p, r)) return *refused;
  // The statement writes "open", no completion date, live.
  return write_and_return(p, r.account_id, kLogAdded, r.account_id, stmt::W75_add_a_requirement, r.account_id,
                          r.offer_id, r.type_id, r.label, r.amount, r.count, r.window, r.starts_on, r.due_on, r.lead,
                          r.notes);
}

Answer handle_requirement_done(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t account_id = p.form_int("account");
  const int64_t id = p.form_int("id");
  const Text on = p.form_text(kDoneOn);
  if (std::optional<Answer> refused = refuse_field(p)) return *refused;
  if (!p.is_valid_date_text(on)) return page_date_missing(p, kNotDoneTitle, kNotDoneSentence, account_id);
  if (std::optional<Answer> gone = refuse_unless_live_record(p, stmt::R79_the_account_of_a_live_requirement, id))
    return *gone;
  // Whatever its status: a requirement already done takes the new date.
  return write_and_return(p, account_id, kLogCompleted, id, stmt::W77_requirement_done, on, id);
}

Answer handle_requirement_reopen(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t account_id = p.form_int("account");
  const int64_t id = p.form_int("id");
  if (std::optional<Answer> gone = refuse_unless_live_record(p, stmt::R79_the_account_of_a_live_requirement, id))
    return *gone;
  return write_and_return(p, account_id, kLogReopened, id, stmt::W78_requirement_reopened, id);
}

Answer handle_requirement_delete(Page& p) { return act_on_row(p, stmt::W79_remove_a_requirement, kLogRemoved); }

Answer handle_requirement_edit_page(Page& p) {
  const int64_t id = p.query_int("id");
  const int64_t account_id = p.query_int("account");
  const int64_t row = find_requirement_row(p, account_id, id);
  const bool with_offer = p.offer_columns();
  if (row < 0) return p.redirect_to_account(account_id);
  if (!with_offer) return offer_unreadable(p, account_id);
  // Copied at once: the selects' statements replace the rows.
  stash_requirement(p, static_cast<uint64_t>(row));
  Bytes fingerprint;
  if (std::optional<Answer> not_drawn =
          p.fingerprint(kEditedRequirement, id, fingerprint, [&] { return p.redirect_to_account(account_id); }))
    return *not_drawn;
  p.begin(kEditTitle, Nav::kAccounts);
  requirement_form(p, id, account_id, fingerprint);
  return p.end();
}

Answer handle_requirement_edit(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  RequirementFields r;
  if (std::optional<Answer> refused = read_for_edit(p, r)) return *refused;
  int64_t own_account = 0;
  if (std::optional<Answer> gone =
          refuse_unless_live_record(p, stmt::R79_the_account_of_a_live_requirement, r.id, &own_account))
    return *gone;
  if (std::optional<Answer> changed = p.refuse_if_changed(kEditedRequirement, r.id, r.account_id)) return *changed;
  // The offer, checked as on the add, of the requirement's own account,
  // whatever account the form posted.
  if (std::optional<Answer> refused = refuse_unless_offer_of(p, own_account, r.offer_id)) return *refused;
  // What is posted is written: neither a type nor a label is required here.
  return write_and_return(p, r.account_id, kLogEdited, r.id, stmt::W76_edit_a_requirement, r.type_id, r.label,
                          r.amount, r.count, r.window, r.starts_on, r.due_on, r.lead, r.notes, r.offer_id, r.id);
}

}  // namespace vh::pages
