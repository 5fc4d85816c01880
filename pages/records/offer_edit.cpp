// The offer edit page: one offer of the Offers page with every field of its
// record (bank, holding account, card flag, payout rule), and beneath it the
// offer's disclosure files with their upload form. It is the one place where
// an offer is attached to an account, moved to another or detached by hand.
//
// Routes:
//   GET  /offers/edit  handle_offer_edit_page: ?id=, else back to /offers
//   POST /offers/edit  handle_offer_edit: saves the whole record, logs
//                      "offer edited, id " and "offer now held by account "
// Statements:
//   R65_all_offers, R88_an_offer_as_the_offer_edit_page_saves_it (the
//   fingerprint the page carries), R35_bank_list,
//   R36_live_accounts_with_bank_and_person, R67_an_offers_disclosures,
//   R80_the_account_of_a_live_offer (the holder and bank stored),
//   R37_one_account_with_bank_and_person (a live holder), W67_edit_an_offer,
//   W109_an_offers_card_flag, W106_an_offers_bank,
//   W107_an_offers_payout_terms, W105_attach_or_detach_an_offer
// The save checks, before anything is written and in this order: that the
// offer is live (one removed in another tab, or never recorded, goes back
// to /offers); that the offer is as the page read it (the fingerprint of
// every column the save writes, the account holding it included; a form
// without one is not compared), so that a page loaded before the offer was
// changed elsewhere (a new note, opened on, moved to or taken off an
// account) cannot undo that (409); and that the bank and the holder the form
// names are the offer's own, or live ones (no holder is fine too): a bank or
// account removed in another tab, or one never recorded, is refused.
// The writes run in that order, each only when the one before was taken;
// once the first stands, a refused later one is answered with what was
// saved and what was not.
// The disclosure forms post to /offers/doc/new and /offers/doc/delete, the
// disclosures' own actions.
#include <optional>

#include "pages/records/offers.hpp"
#include "pages/records/edit_form.hpp"

namespace vh::pages {
namespace {

constexpr std::string_view kTitle = "Edit offer";
constexpr std::string_view kPath = "/offers";

constexpr std::string_view kFormOpen = "<div class=card><form method=post action=/offers/edit>";
constexpr std::string_view kHiddenId = "<input type=hidden name=id value=";
// The offer as the page saves it, and the words of the save's refusal once
// the offer was changed elsewhere.
constexpr EditedRecord kEditedOffer{stmt::R88_an_offer_as_the_offer_edit_page_saves_it, "/offers/edit?id=",
                                    {"Offer not saved", "offer", Nav::kOffers}};
constexpr std::string_view kBankOpen = "<label>Bank<select name=institution_id required>";
constexpr std::string_view kBankFollowsAccount =
    "<p class=lead>This offer is attached to an account, so its bank follows the account and is not editable "
    "here.</p>";
constexpr std::string_view kSelectClose = "</select></label>";
constexpr std::string_view kAccountOpen =
    "<label>Held by which account<select name=account_id><option value=0>&mdash; not opened yet &mdash;</option>";
// A bank or account the offer still names after it was removed: kept
// selected, so that saving the form unchanged does not move the offer.
constexpr std::string_view kRemovedBank = "&mdash; a removed bank &mdash;";
constexpr std::string_view kRemovedAccount = "&mdash; a removed account &mdash;";
constexpr std::string_view kTypeOpen = "<label>Type<select name=otype><option value=0";
constexpr std::string_view kTypeCard = ">Bank offer</option><option value=";
constexpr std::string_view kTypeClose = ">Card offer</option></select></label>";
constexpr std::string_view kSelected = " selected";

constexpr std::string_view kRowOpen = "<div class=row>";
constexpr std::string_view kRewardInput = "<label>Cash reward<input name=reward value='";
constexpr std::string_view kPointsInput = "'></label><label>Points<input name=points inputmode=numeric value='";
constexpr std::string_view kInputClose = "'></label>";
constexpr std::string_view kRowClose = "</div>";
constexpr std::string_view kStatusList =
    "<datalist id=ostatus><option value='open'><option value='posted'><option value='denied'></datalist>";

constexpr std::string_view kPaysOpen = "<div class=row><label>Pays<select name=payout_basis><option value=''>";
constexpr std::string_view kPaysDays = "</option><option value=days";
constexpr std::string_view kPaysMonthEnd = "</option><option value=month_end";
constexpr std::string_view kPaysN = "</option></select></label><label>N<input name=payout_n inputmode=numeric value='";
constexpr std::string_view kPaysClose = "'></label></div>";

constexpr std::string_view kFormClose =
    "<button class=primary>Save</button> <a class=button href=/offers>Cancel</a></form></div>"
    "<p class=foot>Setting the status to <code>denied</code> stops the dashboard nagging about it without "
    "erasing that the bank promised it.</p>";

constexpr std::string_view kDisclosureHeading = "<h2>Disclosure</h2>";
constexpr std::string_view kNoDisclosure = "<p class=none>No disclosure saved for this offer.</p>";
constexpr std::string_view kDocsHead =
    "<table><thead><tr><th>Document</th><th>Uploaded</th><th>Size</th><th></th></tr></thead><tbody>";
constexpr std::string_view kDocOpen = "<tr><td class=name><a href=/doc?name=";
constexpr std::string_view kDocUploaded = "</a></td><td>";
constexpr std::string_view kDocSize = "</td><td class=num>";
constexpr std::string_view kDocRemove =
    " KB</td><td class=acts><form class=inline method=post action=/offers/doc/delete>";
constexpr std::string_view kHiddenOffer = "<input type=hidden name=offer value=";
constexpr std::string_view kDocHiddenId = "><input type=hidden name=id value=";
constexpr std::string_view kDocHiddenName = "><input type=hidden name=name value='";
constexpr std::string_view kDocClose = "'><button class=danger>Remove</button></form></td></tr>";
constexpr std::string_view kDocsClose = "</tbody></table>";
constexpr std::string_view kUploadOpen =
    "<div class=card><p class=lead>Save the bank's page as a PDF and put it here. The Terms box above is for the "
    "two lines you need at a glance; the full terms go here as a file, because they are usually too long for a "
    "text box.</p><form method=post action=/offers/doc/new enctype=multipart/form-data>";
constexpr std::string_view kUploadClose =
    "><label>File<input type=file name=file required></label><div class=row><label>Label<input name=label "
    "placeholder='Wells Fargo disclosure'></label><label>Saved on<input type=date name=uploaded_on></label>"
    "</div><button class=primary>Upload</button></form></div>";

constexpr std::string_view kLogEdited = "offer edited, id ";
constexpr std::string_view kLogHeldBy = "offer now held by account ";

// The edit's writes in their order and, by step, what each saves, as the
// answer names them when the database refuses one after the first.
enum class Step : uint8_t { kDetails, kType, kBank, kPayout, kHolder };
constexpr std::string_view kStepSaves[] = {
    "its name, cash reward, points, kind, terms, expected-by date, status and notes",
    "its type",
    "its bank",
    "its payout rule, open-by date and bonus code",
    "the account chosen to hold it",
};
constexpr uint64_t kStepCount = sizeof kStepSaves / sizeof kStepSaves[0];
static_assert(kStepCount == static_cast<uint64_t>(Step::kHolder) + 1);
constexpr Step step_at(uint64_t i) { return static_cast<Step>(i); }
constexpr std::string_view kSavedOpening = "Saved: ";
constexpr std::string_view kNotSavedOpening = "Not saved: ";
constexpr std::string_view kStepsBetween = "; ";
constexpr std::string_view kSavedClosing = ".";
constexpr std::string_view kNotSavedClosing = ". Edit the offer again to change them.";
constexpr uint64_t kStepsSentenceBytesMax = 512;
constexpr std::string_view kToOffer = "Edit the offer";
constexpr std::string_view kOfferEditPath = "/offers/edit?id=";

// The columns of R67.
constexpr uint64_t kDocColId = 0;
constexpr uint64_t kDocColFileName = 2;
constexpr uint64_t kDocColLabel = 3;
constexpr uint64_t kDocColUploadedOn = 4;
constexpr uint64_t kDocColSizeBytes = 5;

// The form stash: the offer's row, kept while the selects' statements run.
enum TextSlot : uint64_t {
  kSlotName = 0,
  kSlotRewardKind = 1,
  kSlotExpectedBy = 2,
  kSlotStatus = 3,
  kSlotPayoutBasis = 6,
  kSlotOpenBy = 7,
  kSlotCode = 8,
};
enum LongSlot : uint64_t { kSlotTerms = 0, kSlotNotes = 1 };
enum IntSlot : uint64_t {
  kSlotRewardCents = 0,
  kSlotRewardPoints = 1,
  kSlotInstitutionId = 2,
  kSlotAccountId = 3,
  kSlotPayoutN = 4,
  kSlotIsCard = 5,
};

void stash_offer(Page& p, uint64_t row) {
  p.stash_text(row, offer_col::kName, kSlotName);
  p.stash_text(row, offer_col::kRewardKind, kSlotRewardKind);
  p.stash_text(row, offer_col::kExpectedBy, kSlotExpectedBy);
  p.stash_text(row, offer_col::kStatus, kSlotStatus);
  p.stash_text(row, offer_col::kPayoutBasis, kSlotPayoutBasis);
  p.stash_text(row, offer_col::kOpenBy, kSlotOpenBy);
  p.stash_text(row, offer_col::kCode, kSlotCode);
  p.stash_long_text(row, offer_col::kTerms, kSlotTerms);
  p.stash_long_text(row, offer_col::kNotes, kSlotNotes);
  p.stash_int(row, offer_col::kRewardCents, kSlotRewardCents);
  p.stash_int(row, offer_col::kRewardPoints, kSlotRewardPoints);
  p.stash_int(row, offer_col::kInstitutionId, kSlotInstitutionId);
  p.stash_int(row, offer_col::kAccountId, kSlotAccountId);
  p.stash_int(row, offer_col::kPayoutN, kSlotPayoutN);
  p.stash_int(row, offer_col::kIsCard, kSlotIsCard);
}

// Whether a select's list can be read, and whether it holds the id.
struct Listed {
  bool readable = false;
  bool holds = false;
};
Listed listed(Page& p, CheckedRead<0> list, int64_t id) {
  if (!p.read(list)) return {};
  for (uint64_t row = 0; row < p.rows(); ++row)
    if (p.cell_int(row, 0) == id) return {true, true};
  return {true, false};
}

// A select of the list's rows with id selected; an id the list no longer
// holds (a removed record) is kept as an option of its own.
void select_options(Page& p, CheckedRead<0> list, int64_t id, bool holds, std::string_view removed) {
  if (id != 0 && !holds) {
    p.html("<option value=");
    p.integer(id);
    p.html(" selected>");
    p.html(removed);
    p.html("</option>");
  }
  p.options_from_query(list, id);
}

void type_select(Page& p) {
  const int64_t is_card = p.stashed_int(kSlotIsCard);
  p.html(kTypeOpen);
  if (is_card == 0) p.html(kSelected);
  p.html(kTypeCard);
  // A card offer's stored flag goes back as it is.
  p.integer(is_card == 0 ? 1 : is_card);
  if (is_card != 0) p.html(kSelected);
  p.html(kTypeClose);
}

bool stash_text_equals(const Page& p, uint64_t slot, std::string_view text) {
  const Bytes stashed = p.stashed_bytes(slot);
  return web::text_equals(p.memory(), stashed, text) == 1;
}

// The Pays select and its N. A stored rule other than the three known ones
// is kept as an option of its own, so that saving unchanged keeps it.
void html_payout_fields(Page& p, uint64_t text_slot, uint64_t int_slot) {
  const bool days = stash_text_equals(p, text_slot, kPayoutDays);
  const bool month_end = stash_text_equals(p, text_slot, kPayoutMonthEnd);
  p.html(kPaysOpen);
  p.html(kPaysOnExpectedByLabel);
  p.html(kPaysDays);
  if (days) p.html(kSelected);
  p.html(">");
  p.html(kPaysDaysLabel);
  p.html(kPaysMonthEnd);
  if (month_end) p.html(kSelected);
  p.html(">");
  p.html(kPaysMonthEndLabel);
  if (!days && !month_end && !stash_text_equals(p, text_slot, kPayoutOnExpectedBy)) {
    p.html("</option><option selected value='");
    p.stashed_text(text_slot);
    p.html("'>");
    p.stashed_text(text_slot);
  }
  p.html(kPaysN);
  p.integer(p.stashed_int(int_slot));
  p.html(kPaysClose);
}

// The value fields, each holding its stored value.
void value_fields(Page& p) {
  p.stashed_input("Offer", "name=name required", kSlotName);
  p.html(kRowOpen);
  p.html(kRewardInput);
  p.money_plain(p.stashed_int(kSlotRewardCents));
  p.html(kPointsInput);
  p.integer(p.stashed_int(kSlotRewardPoints));
  p.html(kInputClose);
  p.stashed_input("Kind", "name=reward_kind", kSlotRewardKind);
  p.html(kRowClose);
  p.html(kRowOpen);
  p.stashed_input("Expected by", "type=date name=expected_by", kSlotExpectedBy);
  p.stashed_input("Status", "name=status list=ostatus", kSlotStatus);
  p.html(kRowClose);
  p.html(kStatusList);
  p.html(kRowOpen);
  p.stashed_input("Must open by", "type=date name=open_by", kSlotOpenBy);
  p.stashed_input("Bonus code", "name=code", kSlotCode);
  p.html(kRowClose);
}

void offer_form(Page& p, int64_t id, Bytes fingerprint, const Listed& banks, const Listed& accounts) {
  const int64_t account_id = p.stashed_int(kSlotAccountId);
  p.html(kFormOpen);
  p.csrf_input();
  p.html(kHiddenId);
  p.integer(id);
  p.html(">");
  p.fingerprint_input(fingerprint);
  if (account_id == 0) {
    p.html(kBankOpen);
    select_options(p, stmt::R35_bank_list, p.stashed_int(kSlotInstitutionId), banks.holds, kRemovedBank);
    p.html(kSelectClose);
  } else {
    p.html(kBankFollowsAccount);
  }
  p.html(kAccountOpen);
  select_options(p, stmt::R36_live_accounts_with_bank_and_person, account_id, accounts.holds, kRemovedAccount);
  p.html(kSelectClose);
  type_select(p);
  value_fields(p);
  html_payout_fields(p, kSlotPayoutBasis, kSlotPayoutN);
  p.stashed_textarea("Terms", "name=terms rows=3 maxlength=4000", kSlotTerms);
  p.stashed_textarea("Notes", "name=notes rows=2 maxlength=4000", kSlotNotes);
  p.html(kFormClose);
}

void disclosure_row(Page& p, int64_t offer_id, uint64_t row) {
  p.html(kDocOpen);
  p.cell(row, kDocColFileName);
  p.html(">");
  p.cell(row, p.cell_empty(row, kDocColLabel) ? kDocColFileName : kDocColLabel);
  p.html(kDocUploaded);
  p.cell(row, kDocColUploadedOn);
  p.html(kDocSize);
  p.kibibytes(p.cell_int(row, kDocColSizeBytes));
  p.html(kDocRemove);
  p.csrf_input();
  p.html(kHiddenOffer);
  p.integer(offer_id);
  p.html(kDocHiddenId);
  p.integer(p.cell_int(row, kDocColId));
  p.html(kDocHiddenName);
  p.cell(row, kDocColFileName);
  p.html(kDocClose);
}

void disclosures(Page& p, int64_t offer_id) {
  p.html(kDisclosureHeading);
  if (!p.read(stmt::R67_an_offers_disclosures, offer_id)) {
    p.list_unreadable();
  } else if (p.rows() == 0) {
    p.html(kNoDisclosure);
  } else {
    p.html(kDocsHead);
    for (uint64_t row = 0; row < p.rows(); ++row) disclosure_row(p, offer_id, row);
    p.html(kDocsClose);
  }
  p.html(kUploadOpen);
  p.csrf_input();
  p.html(kHiddenOffer);
  p.integer(offer_id);
  p.html(kUploadClose);
}

}  // namespace

Answer handle_offer_edit_page(Page& p) {
  const int64_t id = p.query_int("id");
  if (!p.read(stmt::R65_all_offers)) return p.redirect(kPath);
  const int64_t row = last_row_with_id(p, id);
  if (row < 0) return p.redirect(kPath);
  stash_offer(p, static_cast<uint64_t>(row));
  Bytes fingerprint;
  if (std::optional<Answer> not_drawn =
          p.fingerprint(kEditedOffer, id, fingerprint, [&p] { return p.redirect(kPath); }))
    return *not_drawn;

  // A form whose bank or account list could not be read would move the
  // offer when saved; the page says so instead of showing it.
  const bool attached = p.stashed_int(kSlotAccountId) != 0;
  const Listed banks = attached ? Listed{true, true}
                                : listed(p, stmt::R35_bank_list, p.stashed_int(kSlotInstitutionId));
  const Listed accounts = listed(p, stmt::R36_live_accounts_with_bank_and_person, p.stashed_int(kSlotAccountId));
  p.begin(kTitle, Nav::kOffers);
  if (banks.readable && accounts.readable) {
    offer_form(p, id, fingerprint, banks, accounts);
  } else {
    p.list_unreadable();
  }
  disclosures(p, id);
  return p.end();
}

namespace {

// The columns of R80: the live offer's stored account and bank.
constexpr uint64_t kStoredHolderCol = 0;
constexpr uint64_t kStoredBankCol = 1;

// The checks of a save against the offer as it is stored: gone (back to the
// list), changed since the page was loaded, or a bank or holder the form
// names that is not there. The offer's own bank and holder stand
// even once removed, since the page keeps them selected; any other must be
// live. The refusal page when the offer, the banks or the account cannot be
// read. Nothing when the save may go ahead.
std::optional<Answer> stored_offer_refusal(Page& p, const OfferFields& f) {
  if (f.id == 0) return p.redirect(kPath);
  if (!p.read(stmt::R80_the_account_of_a_live_offer, f.id)) return p.write_refused();
  if (p.rows() == 0) return p.redirect(kPath);
  const int64_t stored_bank = p.cell_int(0, kStoredBankCol);
  const int64_t stored_holder = p.cell_int(0, kStoredHolderCol);
  if (std::optional<Answer> changed = p.refuse_if_changed(kEditedOffer, f.id)) return changed;
  if (f.institution_id != stored_bank) {
    if (std::optional<Answer> refused = bank_refusal(p, f.institution_id)) return refused;
  }
  if (f.account_id == 0 || f.account_id == stored_holder) return std::nullopt;
  if (!p.read(stmt::R37_one_account_with_bank_and_person, f.account_id)) return p.write_refused();
  if (p.rows() == 0) return p.not_saved(Reason::kHolderMissing);
  return std::nullopt;
}

// An attached offer's form has no bank: its bank follows the account.
bool step_runs(const OfferFields& f, Step step) { return step != Step::kBank || f.institution_id != 0; }

bool write_step(Page& p, const OfferFields& f, Step step) {
  switch (step) {
    case Step::kDetails:
      return p.write(stmt::W67_edit_an_offer, f.name, f.reward_cents, f.points, f.reward_kind, f.terms,
                     f.expected_by, f.status, f.notes, f.id)
          .ok;
    case Step::kType: return p.write(stmt::W109_an_offers_card_flag, f.otype, f.id).ok;
    case Step::kBank: return p.write(stmt::W106_an_offers_bank, f.institution_id, f.id).ok;
    case Step::kPayout:
      return p.write(stmt::W107_an_offers_payout_terms, f.payout_n, f.payout_basis, f.open_by, f.code, f.id).ok;
    case Step::kHolder: return p.write(stmt::W105_attach_or_detach_an_offer, f.account_id, f.id).ok;
  }
  return false;
}

// The opening, what the steps that run from `from` up to `to` save, joined,
// and the closing.
Bytes steps_sentence(Page& p, const OfferFields& f, std::string_view opening, uint64_t from, uint64_t to,
                     std::string_view closing) {
  ArenaText text = p.text(kStepsSentenceBytesMax);
  text.append(opening);
  std::string_view between;
  for (uint64_t i = from; i < to; ++i) {
    if (!step_runs(f, step_at(i))) continue;
    text.append(between).append(kStepSaves[i]);
    between = kStepsBetween;
  }
  text.append(closing);
  return text.bytes();
}

}  // namespace

Answer handle_offer_edit(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const OfferFields f = read_offer_fields(p, true);
  if (const std::optional<Answer> refused = offer_fields_refusal(p, f)) return *refused;
  if (const std::optional<Answer> refused = stored_offer_refusal(p, f)) return *refused;
  if (!f.name.has_value()) return p.redirect(kPath);
  // Each write runs only when the one before it was taken.
  uint64_t refused = kStepCount;
  for (uint64_t i = 0; i < kStepCount && refused == kStepCount; ++i)
    if (step_runs(f, step_at(i)) && !write_step(p, f, step_at(i))) refused = i;
  if (refused == 0) return p.write_refused();
  p.log(kLogEdited, f.id);
  if (refused < kStepCount) {
    return p.partly_saved(steps_sentence(p, f, kSavedOpening, 0, refused, kSavedClosing),
                          steps_sentence(p, f, kNotSavedOpening, refused, kStepCount, kNotSavedClosing),
                          {{kToOffer, kOfferEditPath, f.id}});
  }
  p.log(kLogHeldBy, f.account_id);
  return p.redirect(kPath);
}

}  // namespace vh::pages
