// The Offers page: every sign-up offer a bank or issuer advertises, from the
// moment it is seen until its bonus posts, each with its terms dialog; the
// form that records a new one (without an account: it is attached when an
// account is opened on it) and the removal.
//
// Routes:
//   GET  /offers         handle_offers_page: the offers, their dialogs and the
//                        record-an-offer card
//   POST /offers/new     handle_offer_add: a live bank (R35), logs "offer recorded, id "
//   POST /offers/delete  handle_offer_delete: logs "offer removed, id "
// Statements:
//   R65_all_offers, R35_bank_list, W66_record_an_offer, W109_an_offers_card_flag,
//   W69_remove_an_offer
#include "pages/records/offers.hpp"

#include "pages/records/edit_form.hpp"

namespace vh::pages {
namespace {

using namespace offer_field;
// kPayoutBasis, kOpenBy and kCode sit in the unnamed namespace, so only this file reads them;
// read_offer_fields reads each one beside the shared offer_field ones, and each is limited to
// kShortTextBytes.
constexpr TextField kPayoutBasis{"payout_basis", kShortTextBytes, "Pays"};
constexpr TextField kOpenBy{"open_by", kShortTextBytes, "Must open by"};
constexpr TextField kCode{"code", kShortTextBytes, "Bonus code"};

constexpr std::string_view kTitle = "Offers";
constexpr std::string_view kPath = "/offers";
constexpr std::string_view kHeading = "<h2>Offers</h2>";
constexpr std::string_view kNothingRecorded =
    "<p class=none>Nothing recorded. An offer goes here first; the account comes after.</p>";
// The nine header cells match the nine cells offer_row writes, in the same order: name, bank,
// code, cash, open by, expected by, status, account and the actions cell with no heading.
constexpr std::string_view kTableHead =
    "<table><thead><tr><th>Offer</th><th>Bank</th><th>Code</th><th>Cash</th><th>Open by</th>"
    "<th>Expected by</th><th>Status</th><th>Account</th><th></th></tr></thead><tbody>";
constexpr std::string_view kRowDanger = "<tr class=danger>";
constexpr std::string_view kRowLoose = "<tr class=loose>";
constexpr std::string_view kRowPlain = "<tr>";
constexpr std::string_view kCardPill = " <span class=pill>card</span>";
constexpr std::string_view kNotOpened = "<span class=none>not opened</span>";
// actions_cell joins kOpenLink to kOpenCard with integers between them. Offer 7 at bank 3 gives
// href=/accounts/new?offer=7&amp;institution=3&amp;type=card for a card offer, and the same link
// without the type for a bank offer. The &amp; is the ampersand escaped inside the attribute.
constexpr std::string_view kOpenLink = "<a class=button href=/accounts/new?offer=";
constexpr std::string_view kOpenLinkBank = "&amp;institution=";
constexpr std::string_view kOpenCard = "&amp;type=card>Open a card</a> ";
constexpr std::string_view kOpenAccount = ">Open an account</a> ";
// Each piece from here to kRemoveButton closes the tag that the id before it ended. For offer 7
// this gives data-orv-open=o7, /offers/edit?id=7 and a hidden id=7. "o7" is the id terms_dialog
// gives the offer's dialog.
constexpr std::string_view kTermsButton = "<button type=button class=ghost data-orv-open=o";
constexpr std::string_view kEditLink = ">Terms</button> <a class=button href=/offers/edit?id=";
constexpr std::string_view kRemoveForm = ">Edit</a> <form class=inline method=post action=/offers/delete>";
constexpr std::string_view kRemoveButton = "><button class=danger>Remove</button></form></td></tr>";
constexpr std::string_view kTableClose = "</tbody></table>";

constexpr std::string_view kDialogOpen = "<dialog class=terms id=o";
constexpr std::string_view kDialogTerms = "</h2><div class=body><h3>Terms</h3><p>";
constexpr std::string_view kDialogNotes = "</p><h3>Notes</h3><p>";
constexpr std::string_view kDialogClose =
    "</p></div><div class=acts><form method=dialog><button>Close</button></form></div></dialog>";
constexpr std::string_view kNoneRecorded = "<span class=none>none recorded</span>";

constexpr std::string_view kRecordHeading = "<h2>Record an offer</h2>";
constexpr std::string_view kNoBanks =
    "<div class=card><p class=lead>No banks yet, and an offer belongs to one. Add the bank first &mdash; it is "
    "one field.</p><p><a class=button href=/institutions>Add a bank</a></p></div>";
constexpr std::string_view kRecordOpen =
    "<div class=card><p class=lead>No account needed. This is what the bank is advertising; you attach it when "
    "you open the account.</p><form method=post action=/offers/new>";
constexpr std::string_view kRecordBank = "<label>Bank<select name=institution_id required>";
// The input names here are the ones read_offer_fields reads. The otype select posts 0 for a bank
// offer and 1 for a card offer. The Pays options post '', days and month_end, the three
// PayoutBasis texts in the header.
constexpr std::string_view kRecordFields =
    "</select></label>"
    "<label>Type<select name=otype><option value=0>Bank offer</option><option value=1>Card offer</option>"
    "</select></label>"
    "<label>Offer<input name=name required placeholder='$900 checking bonus'></label>"
    "<div class=row><label>Cash reward<input name=reward placeholder='900.00'></label>"
    "<label>Points<input name=points inputmode=numeric placeholder='0'></label>"
    "<label>Kind<input name=reward_kind list=rkinds2 value=cash></label></div>"
    "<datalist id=rkinds2><option value='cash'><option value='points'><option value='miles'></datalist>"
    "<div class=row><label>Must open by<input type=date name=open_by></label>"
    "<label>Bonus code<input name=code placeholder='the code the offer needs'></label></div>"
    "<label>Expected by<input type=date name=expected_by></label>"
    "<div class=row><label>Pays<select name=payout_basis><option value=''>";
constexpr std::string_view kRecordDays = "</option><option value=days>";
constexpr std::string_view kRecordMonthEnd = "</option><option value=month_end>";
constexpr std::string_view kRecordClose =
    "</option></select></label><label>N<input name=payout_n inputmode=numeric placeholder='1'></label></div>"
    "<label>Terms<textarea name=terms rows=3 maxlength=4000></textarea></label>"
    "<label>Notes<textarea name=notes rows=2 maxlength=4000></textarea></label>"
    "<button class=primary>Record it</button></form></div>";
// kFoot is written only below the form, so a page with no banks, or an unreadable bank list, has
// no foot.
constexpr std::string_view kFoot =
    "<p class=foot>Closing an account never touches its offer. If a bonus never pays, set the offer's status to "
    "<code>denied</code> rather than removing it &mdash; that keeps the record of which banks paid and which did "
    "not.</p>";

// The offer stands once W66 is taken; a refused card flag leaves it a bank
// offer, which its edit page can change.
constexpr std::string_view kRecordedSaved = "The offer was recorded.";
constexpr std::string_view kTypeNotSaved =
    "Its type was not saved, so it stands as a bank offer. Set its type on the offer's edit page.";
constexpr std::string_view kToOffer = "Edit the offer";
constexpr std::string_view kOfferEditPath = "/offers/edit?id=";

// p.log writes each prefix followed by the offer's id.
constexpr std::string_view kLogRecorded = "offer recorded, id ";
constexpr std::string_view kLogRemoved = "offer removed, id ";

// cell_in wraps one column of R65's current row in the caller's opening tag, so the tag's class
// can vary, and then closes it with </td>.
void cell_in(Page& p, std::string_view open, uint64_t row, uint64_t col) {
  p.html(open);
  p.cell(row, col);
  p.html("</td>");
}

// An unattached offer is "loose", and "danger" once its open-by day has passed.
std::string_view row_open(const Page& p, uint64_t row) {
  // An attached offer is plain whatever its dates say.
  if (p.cell_int(row, offer_col::kAccountId) != 0) return kRowPlain;
  // kOpenByDays is empty when no open-by day is set, so both emptiness checks come before its
  // sign. An open-by day of yesterday gives -1 and the row is danger. Today gives 0 and the row
  // stays loose.
  const bool passed = !p.cell_empty(row, offer_col::kOpenBy) && !p.cell_empty(row, offer_col::kOpenByDays) &&
                      p.cell_int(row, offer_col::kOpenByDays) < 0;
  return passed ? kRowDanger : kRowLoose;
}

void account_cell(Page& p, uint64_t row) {
  p.html("<td>");
  // An attached offer links to its account page with the account's label as the text. An
  // unattached one says it is not opened.
  if (p.cell_int(row, offer_col::kAccountId) != 0) {
    p.html("<a href=/account?id=");
    p.integer(p.cell_int(row, offer_col::kAccountId));
    p.html(">");
    p.cell(row, offer_col::kAccountLabel);
    p.html("</a>");
  } else {
    p.html(kNotOpened);
  }
  p.html("</td>");
}

// The open link is shown only while no account holds the offer, and kIsCard chooses between the
// card link and the account link. kRemoveButton ends with </td></tr>, so this cell must come last
// in offer_row.
void actions_cell(Page& p, uint64_t row) {
  const int64_t id = p.cell_int(row, offer_col::kId);
  p.html("<td class=acts>");
  if (p.cell_int(row, offer_col::kAccountId) == 0) {
    p.html(kOpenLink);
    p.integer(id);
    p.html(kOpenLinkBank);
    p.integer(p.cell_int(row, offer_col::kInstitutionId));
    p.html(p.cell_int(row, offer_col::kIsCard) != 0 ? kOpenCard : kOpenAccount);
  }
  p.html(kTermsButton);
  p.integer(id);
  p.html(kEditLink);
  p.integer(id);
  p.html(kRemoveForm);
  p.csrf_input();
  p.html("<input type=hidden name=id value=");
  p.integer(id);
  p.html(kRemoveButton);
}

// offer_row writes one whole table row. Its </tr> comes from actions_cell.
void offer_row(Page& p, uint64_t row) {
  p.html(row_open(p, row));
  p.html("<td class=name>");
  p.cell(row, offer_col::kName);
  if (p.cell_int(row, offer_col::kIsCard) != 0) p.html(kCardPill);
  p.html("</td>");
  cell_in(p, "<td>", row, offer_col::kBank);
  cell_in(p, "<td class=code>", row, offer_col::kCode);
  p.html("<td class=num>");
  // The cash column is in cents, so it goes through cell_money rather than cell_in.
  p.cell_money(row, offer_col::kRewardCents);
  p.html("</td>");
  cell_in(p, "<td class=day>", row, offer_col::kOpenBy);
  cell_in(p, "<td>", row, offer_col::kExpectedBy);
  cell_in(p, "<td>", row, offer_col::kStatus);
  account_cell(p, row);
  actions_cell(p, row);
}

// An empty terms or notes column shows "none recorded" instead of an empty paragraph.
void dialog_text(Page& p, uint64_t row, uint64_t col) {
  if (p.cell_empty(row, col)) {
    p.html(kNoneRecorded);
  } else {
    p.cell(row, col);
  }
}

// The dialog's id is "o" followed by the offer id, the same text the row's Terms button gives in
// data-orv-open.
void terms_dialog(Page& p, uint64_t row) {
  p.html(kDialogOpen);
  p.integer(p.cell_int(row, offer_col::kId));
  p.html("><h2>");
  p.cell(row, offer_col::kName);
  p.html(kDialogTerms);
  dialog_text(p, row, offer_col::kTerms);
  p.html(kDialogNotes);
  dialog_text(p, row, offer_col::kNotes);
  p.html(kDialogClose);
}

// The offers and, after the table, one terms dialog per offer in the same order.
void offers_section(Page& p) {
  // A list that cannot be read is reported as unreadable, never shown as no offers.
  if (!p.read(stmt::R65_all_offers)) {
    p.list_unreadable();
    return;
  }
  if (p.rows() == 0) {
    p.html(kNothingRecorded);
    return;
  }
  p.html(kTableHead);
  for (uint64_t row = 0; row < p.rows(); ++row) offer_row(p, row);
  p.html(kTableClose);
  // The second pass reads the same R65 result. Neither offer_row nor terms_dialog calls p.read, so
  // p.rows() and the cells stay R65's throughout.
  for (uint64_t row = 0; row < p.rows(); ++row) terms_dialog(p, row);
}

void record_form(Page& p) {
  p.html(kRecordOpen);
  p.csrf_input();
  p.html(kRecordBank);
  // The bank select's options come from R35 through options_from_query, which runs after
  // handle_offers_page has checked that the list has rows.
  p.options_from_query(stmt::R35_bank_list, 0);
  p.html(kRecordFields);
  // Each label follows the option start whose value it names: the empty value, then days, then
  // month_end.
  p.html(kPaysOnExpectedByLabel);
  p.html(kRecordDays);
  p.html(kPaysDaysLabel);
  p.html(kRecordMonthEnd);
  p.html(kPaysMonthEndLabel);
  p.html(kRecordClose);
}

}  // namespace

// Every field is read here before offer_fields_refusal runs, so its any_field_refused check covers
// all of them. The status is read only when with_status is set; otherwise it keeps its default
// Text.
OfferFields read_offer_fields(Page& p, bool with_status) {
  OfferFields f;
  f.otype = p.form_int("otype");
  f.id = p.form_int("id");
  f.name = p.form_text(kName);
  f.reward_kind = p.form_text(kRewardKind);
  f.expected_by = p.form_text(kExpectedBy);
  f.terms = p.form_text(kTerms);
  if (with_status) f.status = p.form_text(kStatus);
  f.notes = p.form_text(kNotes);
  f.points = p.form_number(kPoints);
  f.institution_id = p.form_int("institution_id");
  f.reward_cents = p.form_money(kReward);
  f.payout_n = p.form_number(kPayoutN);
  f.payout_basis = p.form_text(kPayoutBasis);
  f.account_id = p.form_int("account_id");
  f.open_by = p.form_text(kOpenBy);
  f.code = p.form_text(kCode);
  return f;
}

// The first failed check is the answer, in this order: a refused field, the expected-by date, the
// reward amount, the open-by date. A date is checked only when it has a value.
std::optional<Answer> offer_fields_refusal(Page& p, const OfferFields& f) {
  if (p.any_field_refused()) return p.not_saved_field();
  if (f.expected_by.has_value() && !p.is_valid_date_text(f.expected_by)) return p.not_saved(Reason::kDate);
  if (money_refused(f.reward_cents)) return p.not_saved_amount(kReward, f.reward_cents);
  if (f.open_by.has_value() && !p.is_valid_date_text(f.open_by)) return p.not_saved(Reason::kDate);
  return std::nullopt;
}

std::optional<Answer> bank_refusal(Page& p, int64_t institution_id) {
  // Bank 0 passes here. handle_offer_add then redirects without writing anything.
  if (institution_id == 0) return std::nullopt;
  if (!p.read(stmt::R35_bank_list)) return p.write_refused();
  // last_row_with_id searches the R35 result just read, and a negative result means no live bank
  // has the id.
  if (last_row_with_id(p, institution_id) < 0) return p.not_saved(Reason::kBankMissing);
  return std::nullopt;
}

Answer handle_offers_page(Page& p) {
  p.begin(kTitle, Nav::kOffers);
  p.html(kHeading);
  offers_section(p);
  p.html(kRecordHeading);
  // The form needs a bank to choose; a bank list that cannot be read is said
  // so, never taken for no banks.
  if (!p.read(stmt::R35_bank_list)) {
    p.list_unreadable();
    return p.end();
  }
  // With no banks, the form is replaced by the card that links to the bank page.
  if (p.rows() == 0) {
    p.html(kNoBanks);
    return p.end();
  }
  record_form(p);
  p.html(kFoot);
  return p.end();
}

Answer handle_offer_add(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const OfferFields f = read_offer_fields(p, false);
  if (const std::optional<Answer> refused = offer_fields_refusal(p, f)) return *refused;
  // A bank removed in another tab, or one never recorded, is refused as
  // opening an account on it is.
  if (const std::optional<Answer> refused = bank_refusal(p, f.institution_id)) return *refused;
  // A post with no name or no bank is sent back to the list without a message and without a write.
  // The field and bank checks have already run.
  if (!f.name.has_value() || f.institution_id == 0) return p.redirect(kPath);
  // The 0 is the account, which leaves the offer unattached. R65 shows an account of 0 as not
  // opened, and html_unused_offer_options offers it.
  const Written w = p.write(stmt::W66_record_an_offer, 0, f.institution_id, f.payout_n, f.payout_basis,
                            f.open_by, f.code, f.name, f.reward_cents, f.points, f.reward_kind, f.terms,
                            f.expected_by, f.notes);
  if (!w.ok) return p.write_refused();
  // The offer is logged as soon as W66 succeeds, before the card flag is written, so the log
  // records it even when the flag is refused.
  p.log(kLogRecorded, w.new_id);
  // Any type but 0 is a card offer.
  if (!p.write(stmt::W109_an_offers_card_flag, f.otype, w.new_id).ok) {
    // The partly-saved page links to the new offer's edit page, where its type can be set.
    return p.partly_saved(kRecordedSaved, kTypeNotSaved, {{kToOffer, kOfferEditPath, w.new_id}});
  }
  return p.redirect(kPath);
}

Answer handle_offer_delete(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t id = p.form_int("id");
  // An id of 0 writes nothing and logs nothing. The page still returns to the list.
  if (id != 0) {
    if (!p.write(stmt::W69_remove_an_offer, id).ok) return p.write_refused();
    p.log(kLogRemoved, id);
  }
  return p.redirect(kPath);
}

}  // namespace vh::pages
