// The History page: every account ever recorded, open or closed, with what
// its offers promised and what actually posted, and the totals of both.
// The page changes nothing.
//
// Routes:
//   GET /history  handle_history_page
// Statements:
//   R56_history             every live account with its person, bank and
//                           the sums of its live offers' promised and posted cash
//   R40_an_accounts_offers  one account's live offers, for their points
#include <array>
#include <optional>

#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr std::string_view kTitle = "History";
constexpr std::string_view kHeading = "<h2>Every account</h2>";
constexpr std::string_view kNoAccounts = "<p class=none>No account has been opened yet.</p>";
constexpr std::string_view kTableHead =
    "<table><thead><tr><th>Who</th><th>Bank</th><th>Account</th><th>Kind</th><th>Opened</th><th>Closed</th>"
    "<th>Status</th><th>Promised</th><th>Paid</th></tr></thead><tbody>";
constexpr std::string_view kTotalOpen =
    "</tbody><tfoot><tr><td colspan=7><strong>Total</strong></td><td class=num><strong>";
constexpr std::string_view kTotalBetween = "</strong></td><td class=num><strong>";
constexpr std::string_view kTotalClose = "</strong></td></tr></tfoot></table>";
constexpr std::string_view kFoot =
    "<p class=foot>Promised is what the offers say; paid is what actually posted. A gap between them is the "
    "whole reason the dashboard nags about unpaid bonuses.</p>";
constexpr std::string_view kNone = "&mdash;";

// The columns of R56.
enum Col : uint64_t {
  kId = 0,
  kPerson = 1,
  kBank = 2,
  kLabel = 3,
  kKind = 4,
  kOpenedOn = 5,
  kClosedOn = 6,
  kStatus = 7,
  kPromisedCents = 8,
  kPaidCents = 9,
};
// The column of R40 that holds an offer's points.
constexpr uint64_t kOfferPoints = 3;

// The points of one account's offers, none when they could not be read.
using Points = std::optional<int64_t>;

// The accounts of R56 and the points their offers promise: R40 replaces the
// one result, so the points are gathered before the accounts are read again.
struct AccountPoints {
  uint64_t count = 0;
  std::array<int64_t, kQueryRowsMax> id{};
  std::array<Points, kQueryRowsMax> points{};
};

// The points of the account's live offers.
Points offer_points(Page& p, int64_t account_id) {
  if (!p.read(stmt::R40_an_accounts_offers, account_id)) return std::nullopt;
  int64_t sum = 0;
  for (uint64_t r = 0; r < p.rows(); ++r) sum = total_add(sum, p.cell_int(r, kOfferPoints));
  return sum;
}

// Reads the ids of the current R56 result, then the points of each account.
void gather_points(Page& p, AccountPoints& a) {
  a.count = p.rows() < kQueryRowsMax ? p.rows() : kQueryRowsMax;
  for (uint64_t r = 0; r < a.count; ++r) a.id[r] = p.cell_int(r, kId);
  for (uint64_t r = 0; r < a.count; ++r) a.points[r] = offer_points(p, a.id[r]);
}

struct Totals {
  int64_t promised = 0;
  int64_t paid = 0;
};

// The Promised cell: the cash and the points, or the notice when the points
// could not be read (a smaller amount would look like the whole promise).
void promised_cell(Page& p, int64_t promised, int64_t paid, Points points) {
  if (!points.has_value()) {
    p.list_unreadable();
  } else if (promised == 0 && paid == 0 && *points == 0) {
    p.html(kNone);
  } else {
    p.money(promised);
    if (*points != 0) {
      p.html(" + ");
      p.integer(*points);
      p.html(" pts");
    }
  }
}

void account_row(Page& p, uint64_t r, Points points, Totals& totals) {
  const int64_t promised = p.cell_int(r, kPromisedCents);
  const int64_t paid = p.cell_int(r, kPaidCents);
  p.html("<tr><td>");
  p.cell(r, kPerson);
  p.html("</td><td>");
  p.cell(r, kBank);
  p.html("</td><td class=name><a href=/account?id=");
  p.cell(r, kId);
  p.html(">");
  p.cell(r, kLabel);
  p.html("</a></td><td>");
  p.cell(r, kKind);
  p.html("</td><td>");
  p.cell(r, kOpenedOn);
  p.html("</td><td>");
  p.cell(r, kClosedOn);
  p.html("</td><td>");
  p.cell(r, kStatus);
  p.html("</td><td class=num>");
  promised_cell(p, promised, paid, points);
  p.html("</td><td class=num>");
  if (promised == 0 && paid == 0) p.html(kNone); else p.money(paid);
  p.html("</td></tr>");
  totals.promised = total_add(totals.promised, promised);
  totals.paid = total_add(totals.paid, paid);
}

void account_table(Page& p, const AccountPoints& a) {
  p.html(kTableHead);
  Totals totals;
  for (uint64_t r = 0; r < p.rows(); ++r) {
    // Only the account gathered at this row has its points here.
    const bool same = r < a.count && a.id[r] == p.cell_int(r, kId);
    account_row(p, r, same ? a.points[r] : std::nullopt, totals);
  }
  p.html(kTotalOpen);
  p.money(totals.promised);
  p.html(kTotalBetween);
  p.money(totals.paid);
  p.html(kTotalClose);
}

}  // namespace

Answer handle_history_page(Page& p) {
  p.begin(kTitle, Nav::kHistory);
  p.html(kHeading);
  AccountPoints accounts;
  if (!p.read(stmt::R56_history)) {
    p.list_unreadable();
  } else if (p.rows() == 0) {
    p.html(kNoAccounts);
  } else {
    gather_points(p, accounts);
    if (p.read(stmt::R56_history)) account_table(p, accounts); else p.list_unreadable();
  }
  p.html(kFoot);
  return p.end();
}

}  // namespace vh::pages
