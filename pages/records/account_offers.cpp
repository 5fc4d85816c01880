// The offers of one account, from its account page: recording an offer
// straight onto the account, marking it posted with the date and amount
// paid, removing it, and editing its main fields on a page of its own.
// Every action returns to the account page.
//
// Routes:
//   POST /offer/new     handle_account_offer_add: R37 (a live account), R35
//                       (a live bank), W66, "offer added to account "
//   POST /offer/posted  handle_offer_posted: R80 and R37 (a live offer of a
//                       live account), W68, "offer marked posted, id "
//   POST /offer/delete  handle_account_offer_delete: W69, "offer removed, id "
//   GET  /offer/edit    handle_account_offer_edit_page (query "account" and
//                       "id"): R40 (the account's live offers), R87 (its
//                       fingerprint)
//   POST /offer/edit    handle_account_offer_edit: R80 and R37, R87, W67,
//                       "offer edited, id "
//
// The posted, remove and edit actions act on the offer's id alone; the
// posted "account" only chooses where the answer goes. The posted and edit
// actions change only a live offer held by a live account: one whose account
// was removed (a stale tab), that no account holds, or an id that names none
// is sent to the Accounts list with nothing written. The edit page carries
// the fingerprint of the columns its save writes and of the account holding
// the offer, and a save from a page loaded before they were changed
// elsewhere (a new name, the offer marked posted, the offer moved to another
// account on its own edit page) writes nothing and says so; moved back with
// nothing else changed, the offer is again as the page drew it, and the page
// saves.
#include <optional>
#include <string_view>

#include "pages/records/offers.hpp"
#include "pages/records/record_forms.hpp"
#include "web/page.hpp"

namespace vh::pages {
namespace {

using namespace offer_field;
constexpr TextField kPostedOn{"posted_on", kShortTextBytes, "Date"};
constexpr MoneyField kPostedAmount{"amount", "Amount"};

constexpr std::string_view kLogAdded = "offer added to account ";
constexpr std::string_view kLogPosted = "offer marked posted, id ";
constexpr std::string_view kLogRemoved = "offer removed, id ";
constexpr std::string_view kLogEdited = "offer edited, id ";

// The offer as the edit page saves it, and the words of its refusal once
// changed elsewhere.
constexpr EditedRecord kEditedOffer{stmt::R87_an_offer_as_the_account_pages_offer_edit_saves_it, "/offer/edit?id=",
                                    {"Offer not saved", "offer", Nav::kAccounts}};

constexpr std::string_view kNotPostedTitle = "Offer not posted";
constexpr std::string_view kNotPostedSentence = "Enter the date it posted: year, month and day.";

// What an offer recorded here leaves empty: no payout rule, open-by date or code.
constexpr int64_t kNoPayoutCount = 0;
constexpr std::string_view kEmpty;

// The fields of the add and edit forms, once read.
struct AccountOfferFields {
  int64_t account_id = 0, id = 0, institution_id = 0;
  Text name, reward_kind, expected_by, terms, notes, status;
  int64_t reward = 0, points = 0;
};

// The add form's fields in its order: the date before the money.
std::optional<Answer> read_for_add(Page& p, AccountOfferFields& o) {
  o.account_id = p.form_int("account");
  o.name = p.form_text(kName);
  o.reward_kind = p.form_text(kRewardKind);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  if (std::optional<Answer> refused = read_date(p, kExpectedBy, o.expected_by)) return refused;
  o.terms = p.form_text(kTerms);
  o.notes = p.form_text(kNotes);
  o.points = p.form_number(kPoints);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  if (std::optional<Answer> refused = read_money(p, kReward, o.reward)) return refused;
  o.institution_id = p.form_int("institution_id");
  return std::nullopt;
}

// The edit form's fields in its order: the money before the date.
std::optional<Answer> read_for_edit(Page& p, AccountOfferFields& o) {
  o.account_id = p.form_int("account");
  o.id = p.form_int("id");
  o.name = p.form_text(kName);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  if (std::optional<Answer> refused = read_money(p, kReward, o.reward)) return refused;
  o.points = p.form_number(kPoints);
  o.reward_kind = p.form_text(kRewardKind);
  o.terms = p.form_text(kTerms);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  if (std::optional<Answer> refused = read_date(p, kExpectedBy, o.expected_by)) return refused;
  o.status = p.form_text(kStatus);
  o.notes = p.form_text(kNotes);
  return refuse_field(p);
}

// ---- The edit page ----------------------------------------------------------------

// R40's columns.
constexpr uint64_t kNameCol = 1, kRewardCents = 2, kRewardPoints = 3, kRewardKindCol = 4, kTermsCol = 5,
                   kExpectedByCol = 6, kStatusCol = 9, kNotesCol = 10;

enum TextSlot : uint64_t { kSlotName = 0, kSlotRewardKind = 1, kSlotExpectedBy = 3, kSlotStatus = 4 };
enum IntSlot : uint64_t { kSlotReward = 0, kSlotPoints = 1 };
enum LongSlot : uint64_t { kSlotTerms = 0, kSlotNotes = 1 };

void stash_offer(Page& p, uint64_t row) {
  p.stash_text(row, kNameCol, kSlotName);
  p.stash_int(row, kRewardCents, kSlotReward);
  p.stash_int(row, kRewardPoints, kSlotPoints);
  p.stash_text(row, kRewardKindCol, kSlotRewardKind);
  p.stash_long_text(row, kTermsCol, kSlotTerms);
  p.stash_text(row, kExpectedByCol, kSlotExpectedBy);
  p.stash_text(row, kStatusCol, kSlotStatus);
  p.stash_long_text(row, kNotesCol, kSlotNotes);
}

// The main fields only: the posting, the account and the bank are not here.
void offer_form(Page& p, int64_t id, int64_t account_id, Bytes fingerprint) {
  edit_form_open(p, "/offer/edit", id, account_id, fingerprint);
  input_value(p, "<label>Offer<input name=name required value='", p.stashed_bytes(kSlotName));
  input_money(p, "<label>Cash reward<input name=reward value='", p.stashed_int(kSlotReward));
  input_value(p, "<label>Points<input name=points inputmode=numeric value='", p.stashed_int(kSlotPoints));
  input_value(p, "<label>Kind<input name=reward_kind value='", p.stashed_bytes(kSlotRewardKind));
  textarea_value(p, "<label>Terms<textarea name=terms rows=2 maxlength=4000>", p.stashed_long_bytes(kSlotTerms));
  input_value(p, "<label>Expected by<input type=date name=expected_by value='", p.stashed_bytes(kSlotExpectedBy));
  input_value(p, "<label>Status<input name=status value='", p.stashed_bytes(kSlotStatus));
  textarea_value(p, "<label>Notes<textarea name=notes rows=2 maxlength=4000>", p.stashed_long_bytes(kSlotNotes));
  edit_form_close(p, account_id);
}

}  // namespace

Answer handle_account_offer_add(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  AccountOfferFields o;
  if (std::optional<Answer> refused = read_for_add(p, o)) return *refused;
  if (std::optional<Answer> gone = refuse_unless_live_account(p, o.account_id)) return *gone;
  // A bank removed in another tab, or one never recorded, is refused as the
  // Offers page refuses it.
  if (std::optional<Answer> refused = bank_refusal(p, o.institution_id)) return *refused;
  // A form without its name is no error: nothing is written.
  if (!o.name.has_value()) return p.redirect_to_account(o.account_id);
  // The statement writes no posting, status "open" and live.
  return write_and_return(p, o.account_id, kLogAdded, o.account_id, stmt::W66_record_an_offer, o.account_id,
                          o.institution_id, kNoPayoutCount, kEmpty, kEmpty, kEmpty, o.name, o.reward, o.points,
                          o.reward_kind, o.terms, o.expected_by, o.notes);
}

Answer handle_offer_posted(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t account_id = p.form_int("account");
  const int64_t id = p.form_int("id");
  Text posted_on;
  if (std::optional<Answer> refused = read_date(p, kPostedOn, posted_on)) return *refused;
  int64_t amount = 0;
  if (std::optional<Answer> refused = read_money(p, kPostedAmount, amount)) return *refused;
  if (posted_on.empty()) return page_date_missing(p, kNotPostedTitle, kNotPostedSentence, account_id);
  if (std::optional<Answer> gone = refuse_unless_live_record(p, stmt::R80_the_account_of_a_live_offer, id))
    return *gone;
  // Also on an offer already posted: the new date and amount replace the old.
  return write_and_return(p, account_id, kLogPosted, id, stmt::W68_bonus_posted, posted_on, amount, id);
}

Answer handle_account_offer_delete(Page& p) { return act_on_row(p, stmt::W69_remove_an_offer, kLogRemoved); }

Answer handle_account_offer_edit_page(Page& p) {
  const int64_t id = p.query_int("id");
  const int64_t account_id = p.query_int("account");
  // Not among the account's live offers (another account's, a removed one) or unreadable.
  const int64_t row = p.find_row_by_id(stmt::R40_an_accounts_offers, account_id, id);
  if (row < 0) return p.redirect_to_account(account_id);
  stash_offer(p, static_cast<uint64_t>(row));
  Bytes fingerprint;
  if (std::optional<Answer> not_drawn =
          p.fingerprint(kEditedOffer, id, fingerprint, [&] { return p.redirect_to_account(account_id); }))
    return *not_drawn;
  p.begin("Edit offer", Nav::kAccounts);
  offer_form(p, id, account_id, fingerprint);
  return p.end();
}

Answer handle_account_offer_edit(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  AccountOfferFields o;
  if (std::optional<Answer> refused = read_for_edit(p, o)) return *refused;
  if (std::optional<Answer> gone = refuse_unless_live_record(p, stmt::R80_the_account_of_a_live_offer, o.id))
    return *gone;
  if (std::optional<Answer> changed = p.refuse_if_changed(kEditedOffer, o.id, o.account_id)) return *changed;
  // Only the id is needed: an empty name or status is written as posted.
  return write_and_return(p, o.account_id, kLogEdited, o.id, stmt::W67_edit_an_offer, o.name, o.reward, o.points,
                          o.reward_kind, o.terms, o.expected_by, o.status, o.notes, o.id);
}

}  // namespace vh::pages
