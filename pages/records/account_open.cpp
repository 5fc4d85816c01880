// Opening an account: the form, and the action that stores the new account
// and attaches the offer the form named, when it named one.
//
// Routes: GET "/accounts/new" (handle_account_new_page; query fields "offer",
// "institution" and "type"), POST "/accounts/new" (handle_account_create).
// Statements: R34 (the live people, counted and as options), R35 (the live
// banks), R65 (every live offer: the unused ones as options, and the check
// that the offer named is live and unattached), W57 (the new account), W105
// (the offer's account becomes the new one).
//
// An offer is used once an account holds it, even a removed account: the
// action attaches only a live offer that no account holds, and refuses the
// whole opening otherwise, so an offer is never taken from another account.
#include <optional>
#include <string_view>
#include <utility>

#include "pages/records/offer_options.hpp"
#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr std::string_view kTitle = "Open an account";

// ---- The form page -------------------------------------------------------------

constexpr std::string_view kNobodyCard =
    "<div class=card><p class=lead>Before an account can be opened:</p><ul>"
    "<li>nobody to own it &mdash; <a href=/entities>add a person</a></li></ul></div>";
constexpr std::string_view kFormOpen =
    "<div class=card><p class=lead>An account can be opened against an offer or on its own, so the offer is "
    "optional. The minimum balance is what this account must not drop below to dodge its fee; it lives on the "
    "account rather than as a requirement because it is ongoing rather than deadline-bound.</p>"
    "<form method=post action=/accounts/new>";
constexpr std::string_view kOfferSelectOpen =
    "<label>For which offer<select name=offer_id><option value=0>&mdash; none &mdash;</option>";
constexpr std::string_view kBankSelectOpen = "</select></label><label>Bank<select name=institution_id required>";
constexpr std::string_view kPersonSelectOpen = "</select></label><label>Who<select name=entity_id required>";
constexpr std::string_view kLabelToKind =
    "</select></label><label>Label<input name=label required placeholder=\"Checking ...4471\"></label>"
    "<label>Type<select id=acctype><option value=bank>Bank account</option>"
    "<option value=card>Credit card</option></select></label><label>Kind<input name=kind list=acckinds value=";
constexpr std::string_view kKindCard = "credit";
constexpr std::string_view kKindBank = "checking";
constexpr std::string_view kKindToEnd =
    "><datalist id=acckinds><option value=checking><option value=savings><option value=credit>"
    "<option value=\"business checking\"><option value=\"business credit\"><option value=brokerage></datalist>"
    "</label><label>Opened on<input type=date name=opened_on required></label>"
    "<div class='row bankonly'><label>Opening balance<input name=opening placeholder=0.00></label>"
    "<label>Keep at least<input name=fee_min placeholder=0.00></label>"
    "<label>Monthly fee<input name=monthly placeholder=0.00></label></div>"
    "<div class='row cardonly'><label>Annual fee<input name=annual_fee placeholder=0.00></label>"
    "<label>Statement closes on day<input name=stmt_day inputmode=numeric placeholder=\"e.g. 17\"></label></div>"
    "<div class=row><label>Safe to close on<input type=date name=safe_on></label>"
    "<label>Clawback until<input type=date name=clawback></label></div>"
    "<div class='row bankonly'><label>Routing number<input name=routing_number autocomplete=off></label></div>"
    "<label>Account number<input name=account_number autocomplete=off maxlength=4096></label>"
    "<label class=check><input type=checkbox name=everyday value=1> Everyday account &mdash; one I would keep "
    "anyway. Its balance is not churn capital, so leave it out of the totals.</label>"
    "<label>Notes<textarea name=notes rows=2 maxlength=4000></textarea></label>"
    "<button class=primary>Open it</button> <a class=button href=/accounts>Cancel</a></form></div>"
    "<p class=foot>The account number and routing number are stored encrypted on this PC, so they can't be "
    "searched or sorted. Use the label to find the account.</p>";

// The query field "type" that asks for a card; a longer value counts as absent.
constexpr TextField kTypeQuery{"type", 16, "Type"};
constexpr std::string_view kCardType = "card";

// ---- The action ------------------------------------------------------------------

constexpr TextField kLabel{"label", kShortTextBytes, "Label"};
constexpr TextField kKind{"kind", kShortTextBytes, "Kind"};
constexpr TextField kOpenedOn{"opened_on", kShortTextBytes, "Opened on"};
constexpr TextField kSafeOn{"safe_on", kShortTextBytes, "Safe to close on"};
constexpr TextField kClawback{"clawback", kShortTextBytes, "Clawback until"};
constexpr TextField kAccountNumber{"account_number", kShortTextBytes, "Account number"};
constexpr TextField kRoutingNumber{"routing_number", kShortTextBytes, "Routing number"};
constexpr TextField kNotes{"notes", kLongTextBytes, "Notes"};
constexpr MoneyField kOpening{"opening", "Opening balance"};
constexpr MoneyField kFeeMin{"fee_min", "Keep at least"};
constexpr MoneyField kMonthly{"monthly", "Monthly fee"};
constexpr MoneyField kAnnualFee{"annual_fee", "Annual fee"};
constexpr NumberField kStatementDay{"stmt_day", "Statement closes on day", kStatementDayMax};

constexpr std::string_view kOfferUsed = "That offer is already used by another account. Pick an unused offer.";
constexpr std::string_view kOfferGone = "That offer is no longer recorded. Pick an unused offer.";
constexpr std::string_view kOffersUnreadable =
    "The offers could not be read, so the account was not opened. Try again.";
constexpr std::string_view kBack = "<p><a class=button href=/accounts/new>Back</a></p>";

// The account stands once W57 is taken: when attaching its offer is refused,
// the answer says so and leads to both records, so that the form is not
// posted again to open a second account.
constexpr std::string_view kOpenedSaved = "The new account was opened.";
constexpr std::string_view kOfferNotAttached =
    "Its offer was not attached to it. Attach the offer on its edit page, under Held by which account, rather "
    "than opening the account again.";
constexpr std::string_view kToAccount = "Go to the new account";
constexpr std::string_view kAccountPath = "/account?id=";
constexpr std::string_view kToOffer = "Attach the offer";
constexpr std::string_view kOfferEditPath = "/offers/edit?id=";

constexpr std::string_view kLogOpened = "account opened, id ";
constexpr std::string_view kLogAttached = "offer attached, id ";

// R65's columns read by the used-offer check.
constexpr uint64_t kOfferId = 0;
constexpr uint64_t kOfferAccountId = 10;

// The fields of the form, once they have passed their checks.
struct NewAccount {
  int64_t institution_id = 0;
  int64_t entity_id = 0;
  Text label, kind, opened_on, safe_on, clawback, account_number, routing_number, notes;
  int64_t opening = 0, fee_min = 0, monthly = 0, annual_fee = 0;
  int64_t stmt_day = 0;
  int64_t offer_id = 0;
  int64_t everyday = 0;
};

// A date field as read: too long, or non-empty and not a calendar date.
enum class DateCheck { kPassed, kRefused, kNotADate };
DateCheck read_date(Page& p, const TextField& field, Text* value) {
  *value = p.form_text(field);
  if (value->refused()) return DateCheck::kRefused;
  return value->empty() || p.is_valid_date_text(*value) ? DateCheck::kPassed : DateCheck::kNotADate;
}

// Reads and checks the fields in the form's fixed order; answers the refusal
// of the first check that fails, or nothing when every check passed.
std::optional<Answer> first_failure(Page& p, NewAccount& a) {
  a.institution_id = p.form_int("institution_id");
  if (a.institution_id != 0 && !p.id_in_query(stmt::R35_bank_list, a.institution_id)) {
    return p.not_saved(Reason::kBankMissing);
  }
  a.entity_id = p.form_int("entity_id");
  if (a.entity_id != 0 && !p.id_in_query(stmt::R34_people_list, a.entity_id)) {
    return p.not_saved(Reason::kPersonMissing);
  }
  a.label = p.form_text(kLabel);
  a.kind = p.form_text(kKind);
  if (p.any_field_refused()) return p.not_saved_field();
  for (const auto& [field, value] : {std::pair{&kOpenedOn, &a.opened_on}, std::pair{&kSafeOn, &a.safe_on},
                                     std::pair{&kClawback, &a.clawback}}) {
    switch (read_date(p, *field, value)) {
      case DateCheck::kPassed: continue;
      case DateCheck::kRefused: return p.not_saved_field();
      case DateCheck::kNotADate: return p.not_saved(Reason::kDate);
    }
  }
  a.account_number = p.form_text(kAccountNumber);
  a.routing_number = p.form_text(kRoutingNumber);
  a.notes = p.form_text(kNotes);
  if (p.any_field_refused()) return p.not_saved_field();
  for (const auto& [field, cents] : {std::pair{&kOpening, &a.opening}, std::pair{&kFeeMin, &a.fee_min},
                                     std::pair{&kMonthly, &a.monthly}, std::pair{&kAnnualFee, &a.annual_fee}}) {
    *cents = p.form_money(*field);
    if (money_refused(*cents)) return p.not_saved_amount(*field, *cents);
  }
  // Digits past the day's own limit, however many, are refused with the
  // day's sentence.
  a.stmt_day = p.form_number(kStatementDay, Reason::kStatementDay);
  if (p.any_field_refused()) return p.not_saved_field();
  a.offer_id = p.form_int("offer_id");
  a.everyday = p.form_int("everyday");
  return std::nullopt;
}

Answer refuse_opening(Page& p, std::string_view sentence, int64_t status) {
  p.begin(kTitle, Nav::kAccounts);
  p.message(sentence);
  p.html(kBack);
  return p.end(status);
}

// The offer must be among the live offers and held by no account; when the
// offers cannot be read nothing is known of it, and the opening is refused.
std::optional<Answer> offer_refusal(Page& p, int64_t offer_id) {
  if (!p.read(stmt::R65_all_offers)) return refuse_opening(p, kOffersUnreadable, kStatusServerError);
  for (uint64_t row = 0; row < p.rows(); ++row) {
    if (p.cell_int(row, kOfferId) != offer_id) continue;
    if (p.cell_int(row, kOfferAccountId) == 0) return std::nullopt;
    return refuse_opening(p, kOfferUsed, kStatusBadRequest);
  }
  return refuse_opening(p, kOfferGone, kStatusBadRequest);
}

}  // namespace

Answer handle_account_new_page(Page& p) {
  const int64_t offer = p.query_int("offer");
  const int64_t institution = p.query_int("institution");
  const Text type = p.query_text(kTypeQuery);
  p.begin(kTitle, Nav::kAccounts);
  const uint64_t people = p.count_rows(stmt::R34_people_list);
  if (!p.ok()) {
    p.list_unreadable();
    return p.end();
  }
  if (people == 0) {
    p.html(kNobodyCard);
    return p.end();
  }
  p.html(kFormOpen);
  p.csrf_input();
  p.html(kOfferSelectOpen);
  html_unused_offer_options(p, offer);
  p.html(kBankSelectOpen);
  p.options_from_query(stmt::R35_bank_list, institution);
  p.html(kPersonSelectOpen);
  p.options_from_query(stmt::R34_people_list, 0);
  p.html(kLabelToKind);
  p.html(p.text_equals(type, kCardType) ? kKindCard : kKindBank);
  p.html(kKindToEnd);
  return p.end();
}

Answer handle_account_create(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  NewAccount a;
  if (const std::optional<Answer> refusal = first_failure(p, a)) return *refusal;
  // A form without its bank, person or label is no error: nothing is written.
  if (a.institution_id == 0 || a.entity_id == 0 || !a.label.has_value()) return p.redirect("/accounts");
  if (a.offer_id != 0) {
    if (const std::optional<Answer> refusal = offer_refusal(p, a.offer_id)) return *refusal;
  }
  const Written opened = p.write(stmt::W57_open_an_account, a.institution_id, a.entity_id, a.label, a.kind,
                                 a.opened_on, a.opening, a.fee_min, a.monthly, a.safe_on, a.clawback, a.notes,
                                 a.account_number, a.routing_number, a.annual_fee, a.stmt_day, a.everyday);
  if (!opened.ok) return p.write_refused();
  p.log(kLogOpened, opened.new_id);
  if (a.offer_id != 0) {
    if (!p.write(stmt::W105_attach_or_detach_an_offer, opened.new_id, a.offer_id).ok) {
      return p.partly_saved(kOpenedSaved, kOfferNotAttached,
                            {{kToAccount, kAccountPath, opened.new_id}, {kToOffer, kOfferEditPath, a.offer_id}});
    }
    p.log(kLogAttached, a.offer_id);
  }
  return p.redirect_to_account(opened.new_id);
}

}  // namespace vh::pages
