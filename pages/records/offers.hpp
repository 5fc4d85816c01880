// What the Offers page shares with the offer edit page: the fields both
// offer forms post, their checks in the order both actions run them, the
// check of the bank they name, and the labels of the payout rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "web/page.hpp"

namespace vh::pages {

// PayoutBasis: when the bonus of an attached offer falls due. The empty text
// (or any text but the two others) means on the offer's expected-by date.
inline constexpr std::string_view kPayoutOnExpectedBy = "";
inline constexpr std::string_view kPayoutDays = "days";
inline constexpr std::string_view kPayoutMonthEnd = "month_end";
// Their labels on the forms' Pays select.
inline constexpr std::string_view kPaysOnExpectedByLabel = "on the expected-by date";
inline constexpr std::string_view kPaysDaysLabel = "N days after the last requirement is met";
inline constexpr std::string_view kPaysMonthEndLabel = "N months after the MONTH it is met";

// The columns of R65_all_offers: every live offer, its bank's name (empty
// once the bank is removed) and its account's label (empty once removed).
namespace offer_col {
inline constexpr uint64_t kId = 0;
inline constexpr uint64_t kName = 1;
inline constexpr uint64_t kBank = 2;
inline constexpr uint64_t kRewardCents = 3;
inline constexpr uint64_t kRewardPoints = 4;
inline constexpr uint64_t kRewardKind = 5;
inline constexpr uint64_t kExpectedBy = 6;
inline constexpr uint64_t kStatus = 7;
inline constexpr uint64_t kAccountId = 10;
inline constexpr uint64_t kAccountLabel = 11;
inline constexpr uint64_t kInstitutionId = 12;
inline constexpr uint64_t kTerms = 13;
inline constexpr uint64_t kNotes = 14;
inline constexpr uint64_t kPayoutN = 15;
inline constexpr uint64_t kPayoutBasis = 16;
inline constexpr uint64_t kOpenBy = 17;
inline constexpr uint64_t kCode = 18;
// Whole days from today to the open-by day (empty when it is not set).
inline constexpr uint64_t kOpenByDays = 19;
inline constexpr uint64_t kIsCard = 20;
}  // namespace offer_col

// The most points (or miles) an offer records: nine digits, as many as an
// amount's whole dollars. The pages add an account's points up (the Cards
// page in its statement, History over the rows it reads); a statement's sum
// is exact while it stays below 2^53, which at this bound takes over nine
// million offers on one account, and the rows one result holds add up far
// inside the 64-bit range.
inline constexpr int64_t kPointsMax = 999'999'999;
static_assert(kPointsMax <= INT64_MAX / static_cast<int64_t>(kQueryRowsMax));

// The text and number fields every offer form posts: the Offers page's, its
// edit page's and the account page's (which has no payout rule).
namespace offer_field {
inline constexpr TextField kName{"name", kShortTextBytes, "Offer"};
inline constexpr TextField kRewardKind{"reward_kind", kShortTextBytes, "Kind"};
inline constexpr TextField kExpectedBy{"expected_by", kShortTextBytes, "Expected by"};
inline constexpr TextField kTerms{"terms", kLongTextBytes, "Terms"};
inline constexpr TextField kStatus{"status", kShortTextBytes, "Status"};
inline constexpr TextField kNotes{"notes", kLongTextBytes, "Notes"};
inline constexpr NumberField kPoints{"points", "Points", kPointsMax};
inline constexpr NumberField kPayoutN{"payout_n", "N"};
inline constexpr MoneyField kReward{"reward", "Cash reward"};
}  // namespace offer_field

// The fields of an offer form. The add form has no status, account or id.
struct OfferFields {
  int64_t otype = 0;
  int64_t id = 0;
  Text name;
  Text reward_kind;
  Text expected_by;
  Text terms;
  Text status;
  Text notes;
  int64_t points = 0;
  int64_t institution_id = 0;
  int64_t reward_cents = 0;
  int64_t payout_n = 0;
  Text payout_basis;
  int64_t account_id = 0;
  Text open_by;
  Text code;
};

// Reads the fields (the status only when the form has one).
OfferFields read_offer_fields(Page& p, bool with_status);
// The "Not saved" page of the first check the fields fail, in this order: a
// text that cannot be saved or a typed number that is not one (the first
// such field named), a set expected-by date that is not a date, an amount
// that is not one or is larger than the largest (the reward named), a set
// open-by date that is not a date. Nothing when they pass.
std::optional<Answer> offer_fields_refusal(Page& p, const OfferFields& f);
// The bank a form names for an offer, when it names one (not 0): refused
// with "That bank does not exist." unless it is a live bank, and with the
// refusal page when the banks cannot be read. Nothing when it passes.
std::optional<Answer> bank_refusal(Page& p, int64_t institution_id);

}  // namespace vh::pages
