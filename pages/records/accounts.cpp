// The Accounts list: every live account with where its bonus stands.
//
// Route: GET "/accounts" (handle_accounts_page).
// Statement: R66 (every live account with its derived state, payout date, day
// count and late mark; the one place where an account's state is worked out).
//
// The page writes nothing and logs nothing.
#include <string_view>

#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr std::string_view kTitle = "Accounts";
constexpr std::string_view kHeading = "<h2>Accounts</h2>";
constexpr std::string_view kTableHead =
    "<table><thead><tr><th>Account</th><th>Bank</th><th>Who</th><th>Kind</th><th>State</th>"
    "<th>Requirements</th><th>Payout due</th><th>Days</th></tr></thead><tbody>";
constexpr std::string_view kTableFoot = "</tbody></table>";
constexpr std::string_view kNoAccounts =
    "<p class=none>No accounts yet. Record an offer on the <a href=/offers>Offers</a> page, then open an "
    "account against it.</p>";
constexpr std::string_view kFoot = "<p class=foot><a class=button href=/offers>Offers</a> &nbsp; an account starts from one</p>";

// R66's columns read here.
constexpr uint64_t kId = 0;
constexpr uint64_t kLabel = 1;
constexpr uint64_t kBankName = 2;
constexpr uint64_t kPersonName = 3;
constexpr uint64_t kTotal = 6;
constexpr uint64_t kStillOpen = 7;
constexpr uint64_t kPayoutDue = 10;
constexpr uint64_t kState = 11;
constexpr uint64_t kDays = 12;
constexpr uint64_t kKind = 13;
constexpr uint64_t kLate = 15;

void account_row(Page& p, uint64_t row) {
  // Late: its payout date has passed, every requirement is done and an offer
  // still awaits payment. The state plays no part.
  p.html(p.cell_int(row, kLate) != 0 ? "<tr class=danger>" : "<tr>");
  p.html("<td class=name><a href=/account?id=");
  p.integer(p.cell_int(row, kId));
  p.html(">");
  p.cell(row, kLabel);
  p.html("</a></td><td>");
  p.cell(row, kBankName);
  p.html("</td><td>");
  p.cell(row, kPersonName);
  p.html("</td><td>");
  p.cell(row, kKind);
  p.html("</td><td>");
  p.pill(row, kState);
  p.html("</td><td class=num>");
  p.integer(p.cell_int(row, kTotal) - p.cell_int(row, kStillOpen));
  p.html(" of ");
  p.cell(row, kTotal);
  p.html("</td><td>");
  p.cell(row, kPayoutDue);
  p.html("</td><td class=day>");
  p.relative_days(row, kDays);
  p.html("</td></tr>");
}

}  // namespace

Answer handle_accounts_page(Page& p) {
  p.begin(kTitle, Nav::kAccounts);
  const bool read = p.read(stmt::R66_account_states);
  p.html(kHeading);
  if (!read) {
    p.list_unreadable();
  } else if (p.rows() == 0) {
    p.html(kNoAccounts);
  } else {
    p.html(kTableHead);
    for (uint64_t row = 0; row < p.rows(); ++row) account_row(p, row);
    p.html(kTableFoot);
  }
  p.html(kFoot);
  return p.end();
}

}  // namespace vh::pages
