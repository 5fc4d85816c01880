// The dashboard, the signed-in home page: where every bonus of the household
// stands and what needs doing next. It changes nothing.
//
// Route:
//   GET /dashboard  handle_dashboard
// Statements, in the order the page runs them (one section each, but the
// first table, which lists two):
//   R68_dashboard_totals                 the totals
//   R65_all_offers, R66_account_states   where each churn stands
//   R46_requirements_due                 requirements due
//   R49_direct_deposits_to_turn_off      direct deposits to turn off
//   R72_annual_fees_due_within_days      annual fees landing (60 days ahead)
//   R41_bonuses_not_posted               bonuses not posted, with R66's
//                                        payout dates kept from its run above
//   R53_tracked_balances_and_fees        balances and fees
//   R54_safe_to_close                    safe to close
//   R77 (the stale_days setting), R55_quiet_accounts   quiet accounts
//
// Every rule that decides which rows a section lists lives in its statement;
// the page lays the rows out, picks row classes and fills an empty section
// with its text. A section whose statement fails shows the notice of a list
// that could not be read, never its empty text.
#include <array>
#include <span>

#include "pages/reports/settings.hpp"

namespace vh::pages {
namespace {

constexpr std::string_view kTitle = "Dashboard";
constexpr std::string_view kTableClose = "</tbody></table>";
constexpr std::string_view kRowOpen = "<tr>";
constexpr std::string_view kDangerRowOpen = "<tr class=danger>";

// ---- Totals ---------------------------------------------------------------------

namespace totals_col {
constexpr uint64_t kPosted = 0, kFees = 1, kInFlight = 2, kInvested = 3, kOpenCount = 4;
}

void totals(Page& p) {
  using namespace totals_col;
  if (!p.read(stmt::R68_dashboard_totals)) {
    p.list_unreadable();
    return;
  }
  const int64_t fees = p.cell_int(0, kFees);
  const int64_t earned = total_less(p.cell_int(0, kPosted), fees);
  const int64_t open_count = p.cell_int(0, kOpenCount);
  p.html("<div class=tot><div class=good><b>Earned</b><p>");
  p.money(earned);
  p.html("</p><i>bonuses posted");
  if (fees != 0) {
    p.html(", less ");
    p.money(fees);
    p.html(" in fees");
  }
  p.html("</i></div><div><b>In flight</b><p>");
  p.cell_money(0, kInFlight);
  p.html("</p><i>promised, not yet posted</i></div><div><b>Invested</b><p>");
  p.cell_money(0, kInvested);
  p.html("</p><i>parked across ");
  p.integer(open_count);
  p.html(open_count == 1 ? " open account" : " open accounts");
  p.html("</i></div></div>");
}

// ---- Cells ------------------------------------------------------------------------

// How a cell shows its column.
enum class Show : uint8_t {
  kText,         // the text, escaped
  kMoney,        // cents as money
  kDays,         // whole days from today as words
  kAccountLink,  // the label (its column) as a link to the account of column 0
  kPill,         // the account state as a pill
  kLastActivity, // the date, or that nothing was ever recorded
};
struct Cell {
  Show show;
  uint64_t column;
  std::string_view open;  // the cell's opening tag
};
constexpr std::string_view kTd = "<td>", kTdName = "<td class=name>", kTdNum = "<td class=num>",
                           kTdDay = "<td class=day>";

void show_cell(Page& p, uint64_t row, const Cell& c) {
  p.html(c.open);
  switch (c.show) {
    case Show::kText:
      p.cell(row, c.column);
      break;
    case Show::kMoney:
      p.cell_money(row, c.column);
      break;
    case Show::kDays:
      p.relative_days(row, c.column);
      break;
    case Show::kAccountLink:
      p.html("<a href=/account?id=");
      p.integer(p.cell_int(row, 0));
      p.html(">");
      p.cell(row, c.column);
      p.html("</a>");
      break;
    case Show::kPill:
      p.pill(row, c.column);
      break;
    case Show::kLastActivity:
      if (p.cell_empty(row, c.column)) {
        p.html("<span class=none>nothing ever recorded</span>");
      } else {
        p.cell(row, c.column);
      }
      break;
  }
  p.html("</td>");
}

void show_cells(Page& p, uint64_t row, std::span<const Cell> cells) {
  for (const Cell& c : cells) show_cell(p, row, c);
}

// ---- Where each churn stands --------------------------------------------------------

constexpr std::string_view kChurnHead =
    "<h2>Where each churn stands</h2><table><thead><tr><th>Churn</th><th>Bank</th><th>Who</th><th>State</th>"
    "<th>Requirements</th><th>Payout due</th><th>Days</th></tr></thead><tbody>";
constexpr std::string_view kNothingLive =
    "<tr><td colspan=7><span class=none>Nothing live. Record an offer to start one.</span></td></tr>";

namespace offer_col {
constexpr uint64_t kName = 1, kBank = 2, kExpectedBy = 6, kAccountId = 10, kOpenBy = 17, kOpenByDays = 19;
}
namespace state_col {
constexpr uint64_t kId = 0, kLabel = 1, kBank = 2, kPerson = 3, kTotal = 6, kStillOpen = 7, kPayoutDue = 10,
                   kState = 11, kDays = 12, kLate = 15;
}

// The payout due date R66 gives an account, kept from the first table's run
// for "Bonuses not posted": only accounts that have one.
struct PayoutDue {
  int64_t account_id = 0;
  bool has_days = false;
  int64_t days = 0;  // 0 when it has no day count, as an empty cell reads
  Bytes date;
};
struct PayoutDues {
  bool read = false;
  uint64_t count = 0;
  std::array<PayoutDue, kQueryRowsMax> rows;

  // The account's row; the last one when an id came twice, as ids do not.
  const PayoutDue* find(int64_t account_id) const {
    const PayoutDue* found = nullptr;
    for (uint64_t i = 0; i < count; ++i)
      if (rows[i].account_id == account_id) found = &rows[i];
    return found;
  }
};

// The offers no account holds yet, from R65's rows; answers how many it showed.
int64_t offers_to_open(Page& p) {
  using namespace offer_col;
  int64_t shown = 0;
  for (uint64_t r = 0; r < p.rows(); ++r) {
    if (p.cell_int(r, kAccountId) != 0) continue;
    const bool open_by = !p.cell_empty(r, kOpenBy);
    p.html(open_by && p.cell_int(r, kOpenByDays) < 0 ? kDangerRowOpen : "<tr class=loose>");
    p.html("<td class=name><a href=/offers>");
    p.cell(r, kName);
    p.html("</a></td><td>");
    p.cell(r, kBank);
    p.html("</td><td><span class=none>&mdash;</span></td><td><span class=pill data-s='need to open'>need to open"
           "</span></td><td class=num><span class=none>&mdash;</span></td><td>");
    if (open_by) {
      p.html("open by ");
      p.cell(r, kOpenBy);
    } else {
      p.cell(r, kExpectedBy);
    }
    p.html("</td><td class=day>");
    if (open_by) p.relative_days(r, kOpenByDays);
    p.html("</td></tr>");
    ++shown;
  }
  return shown;
}

// The accounts in play, from R66's rows; answers how many it showed.
int64_t accounts_in_play(Page& p) {
  using namespace state_col;
  static constexpr Cell kBefore[] = {
      {Show::kAccountLink, kLabel, kTdName}, {Show::kText, kBank, kTd}, {Show::kText, kPerson, kTd},
      {Show::kPill, kState, kTd}};
  static constexpr Cell kAfter[] = {{Show::kText, kPayoutDue, kTd}, {Show::kDays, kDays, kTdDay}};
  int64_t shown = 0;
  for (uint64_t r = 0; r < p.rows(); ++r) {
    if (p.cell_equals(r, kState, "closed") || p.cell_equals(r, kState, "no offer")) continue;
    p.html(p.cell_int(r, kLate) != 0 ? kDangerRowOpen : kRowOpen);
    show_cells(p, r, kBefore);
    p.html(kTdNum);
    p.integer(p.cell_int(r, kTotal) - p.cell_int(r, kStillOpen));
    p.html(" of ");
    p.cell(r, kTotal);
    p.html("</td>");
    show_cells(p, r, kAfter);
    p.html("</tr>");
    ++shown;
  }
  return shown;
}

// Every account of R66's rows that has a payout due date, copied out of the
// result so that the later section can show it beside R41's rows.
void keep_payout_dues(Page& p, PayoutDues& dues) {
  using namespace state_col;
  dues.read = true;
  for (uint64_t r = 0; r < p.rows() && dues.count < dues.rows.size(); ++r) {
    if (p.cell_empty(r, kPayoutDue)) continue;
    dues.rows[dues.count++] = {p.cell_int(r, kId), !p.cell_empty(r, kDays), p.cell_int(r, kDays),
                               p.keep(r, kPayoutDue)};
  }
}

void where_each_churn_stands(Page& p, PayoutDues& dues) {
  p.html(kChurnHead);
  int64_t live = 0;
  const bool offers_read = p.read(stmt::R65_all_offers);
  if (offers_read) live += offers_to_open(p);
  const bool states_read = p.read(stmt::R66_account_states);
  if (states_read) {
    live += accounts_in_play(p);
    keep_payout_dues(p, dues);
  }
  if (offers_read && states_read && live == 0) p.html(kNothingLive);
  p.html(kTableClose);
  if (!offers_read || !states_read) p.list_unreadable();
}

// ---- The plain lists --------------------------------------------------------------

constexpr uint64_t kNoDangerColumn = ~uint64_t{0};
struct ListSection {
  std::string_view heading;
  std::string_view table_head;
  std::span<const Cell> cells;
  std::string_view empty_text;
  // A row whose value here is below 0 is marked danger.
  uint64_t danger_column = kNoDangerColumn;
};

constexpr Cell kRequirementsDueCells[] = {
    {Show::kDays, 11, kTdDay}, {Show::kText, 10, kTd}, {Show::kText, 2, kTdName},  {Show::kText, 3, kTd},
    {Show::kText, 4, kTd},     {Show::kText, 6, kTd},  {Show::kMoney, 7, kTdNum}, {Show::kText, 8, kTdNum},
};
constexpr ListSection kRequirementsDue{
    "<h2>Requirements due</h2>",
    "<table><thead><tr><th>Days</th><th>Due</th><th>Account</th><th>Bank</th><th>Who</th><th>Requirement</th>"
    "<th>Amount</th><th>Count</th></tr></thead><tbody>",
    kRequirementsDueCells, "<p class=none>Nothing is due.</p>", 11};

constexpr Cell kDepositsCells[] = {
    {Show::kDays, 8, kTdDay}, {Show::kText, 7, kTd}, {Show::kText, 2, kTdName}, {Show::kText, 3, kTd},
    {Show::kText, 4, kTd},    {Show::kText, 5, kTd}, {Show::kMoney, 6, kTdNum},
};
constexpr ListSection kDepositsToTurnOff{
    "<h2>Direct deposits to turn off</h2>",
    "<table><thead><tr><th>Days</th><th>By</th><th>Account</th><th>Bank</th><th>Who</th><th>Source</th>"
    "<th>Amount</th></tr></thead><tbody>",
    kDepositsCells, "<p class=none>None to turn off.</p>", 8};

// Annual fees are listed this many days ahead.
constexpr int64_t kAnnualFeeDaysAhead = 60;
constexpr Cell kAnnualFeeCells[] = {
    {Show::kAccountLink, 1, kTdName}, {Show::kText, 2, kTd}, {Show::kText, 3, kTd},
    {Show::kMoney, 4, kTdNum},        {Show::kText, 5, kTd}, {Show::kDays, 6, kTdNum},
};
constexpr ListSection kAnnualFees{
    "<h2>Annual fees landing</h2>",
    "<table><thead><tr><th>Card</th><th>Issuer</th><th>Who</th><th>Annual fee</th><th>Lands on</th><th>Days</th>"
    "</tr></thead><tbody>",
    kAnnualFeeCells, "<p class=none>No annual fee inside the next 60 days.</p>"};
constexpr std::string_view kAnnualFeeFoot =
    "<p class=foot>Sixty days ahead, so there is time for a retention call, a downgrade or a cancellation "
    "before the fee posts.</p>";

constexpr Cell kBalanceCells[] = {
    {Show::kText, 1, kTdName}, {Show::kText, 2, kTd},      {Show::kText, 3, kTd},
    {Show::kMoney, 6, kTdNum}, {Show::kMoney, 4, kTdNum}, {Show::kMoney, 5, kTdNum},
};
constexpr ListSection kBalancesAndFees{
    "<h2>Balances and fees</h2>",
    "<table><thead><tr><th>Account</th><th>Bank</th><th>Who</th><th>Balance</th><th>Keep at least</th>"
    "<th>Monthly fee</th></tr></thead><tbody>",
    kBalanceCells, "<p class=none>No open accounts.</p>"};

constexpr Cell kSafeToCloseCells[] = {
    {Show::kText, 1, kTdName}, {Show::kText, 2, kTd}, {Show::kText, 3, kTd},
    {Show::kText, 4, kTd},     {Show::kText, 5, kTd},
};
constexpr ListSection kSafeToClose{
    "<h2>Safe to close</h2>",
    "<table><thead><tr><th>Account</th><th>Bank</th><th>Who</th><th>Safe on</th><th>Clawback until</th></tr>"
    "</thead><tbody>",
    kSafeToCloseCells, "<p class=none>Nothing is ready to close.</p>"};

constexpr Cell kQuietCells[] = {
    {Show::kAccountLink, 1, kTdName}, {Show::kText, 2, kTd}, {Show::kText, 3, kTd}, {Show::kLastActivity, 4, kTd},
};
constexpr ListSection kQuietAccounts{
    "<h2>Quiet accounts</h2>",
    "<table><thead><tr><th>Account</th><th>Bank</th><th>Who</th><th>Last activity</th></tr></thead><tbody>",
    kQuietCells, "<p class=none>Every open account has moved recently.</p>"};

// The section's heading, then its rows when the statement just run read
// any, its empty text when it read none, or the notice when it failed.
void show_list(Page& p, bool read, const ListSection& s) {
  p.html(s.heading);
  if (!read) {
    p.list_unreadable();
    return;
  }
  if (p.rows() == 0) {
    p.html(s.empty_text);
    return;
  }
  p.html(s.table_head);
  for (uint64_t r = 0; r < p.rows(); ++r) {
    const bool danger = s.danger_column != kNoDangerColumn && p.cell_int(r, s.danger_column) < 0;
    p.html(danger ? kDangerRowOpen : kRowOpen);
    show_cells(p, r, s.cells);
    p.html("</tr>");
  }
  p.html(kTableClose);
}

// ---- Bonuses not posted -------------------------------------------------------------

namespace bonus_col {
constexpr uint64_t kAccountId = 1, kLabel = 2, kBank = 3, kPerson = 4, kOffer = 5, kReward = 6, kExpectedBy = 9,
                   kExpectedDays = 10;
}

// R41's rows. The Days and Expected cells follow the account's payout due
// date when R66 gives one, else the offer's own expected date; the danger
// class follows the day count the row shows.
void bonuses_not_posted(Page& p, const PayoutDues& dues) {
  using namespace bonus_col;
  static constexpr Cell kAfter[] = {{Show::kText, kLabel, kTdName}, {Show::kText, kBank, kTd},
                                    {Show::kText, kPerson, kTd},    {Show::kText, kOffer, kTd},
                                    {Show::kMoney, kReward, kTdNum}};
  p.html("<h2>Bonuses not posted</h2>");
  if (!p.read(stmt::R41_bonuses_not_posted) || !dues.read) {
    p.list_unreadable();
    return;
  }
  if (p.rows() == 0) {
    p.html("<p class=none>Every bonus has posted.</p>");
    return;
  }
  p.html("<table><thead><tr><th>Days</th><th>Expected</th><th>Account</th><th>Bank</th><th>Who</th><th>Offer</th>"
         "<th>Reward</th></tr></thead><tbody>");
  for (uint64_t r = 0; r < p.rows(); ++r) {
    const PayoutDue* due = dues.find(p.cell_int(r, kAccountId));
    // The day count the row shows: the account's, else the offer's own.
    const int64_t days = due != nullptr ? due->days : p.cell_int(r, kExpectedDays);
    p.html(days < 0 ? kDangerRowOpen : kRowOpen);
    p.html("<td class=day>");
    if (due != nullptr) {
      if (due->has_days) p.relative_days(due->days);
      p.html("</td><td>");
      p.escaped(due->date);
    } else {
      p.relative_days(r, kExpectedDays);
      p.html("</td><td>");
      p.cell(r, kExpectedBy);
    }
    p.html("</td>");
    show_cells(p, r, kAfter);
    p.html("</tr>");
  }
  p.html(kTableClose);
}

// ---- Quiet accounts ---------------------------------------------------------------

// The threshold comes from the settings first; when they cannot be read the
// section cannot say which accounts are quiet.
void quiet_accounts(Page& p) {
  const SettingInt stale_days = settings_read_int(p, kStaleDays, kStaleDaysDefault);
  show_list(p, stale_days.read && p.read(stmt::R55_quiet_accounts, stale_days.value), kQuietAccounts);
}

}  // namespace

Answer handle_dashboard(Page& p) {
  PayoutDues dues;
  p.begin(kTitle, Nav::kDashboard);
  totals(p);
  where_each_churn_stands(p, dues);
  show_list(p, p.read(stmt::R46_requirements_due), kRequirementsDue);
  show_list(p, p.read(stmt::R49_direct_deposits_to_turn_off), kDepositsToTurnOff);
  show_list(p, p.read(stmt::R72_annual_fees_due_within_days, kAnnualFeeDaysAhead), kAnnualFees);
  p.html(kAnnualFeeFoot);
  bonuses_not_posted(p, dues);
  show_list(p, p.read(stmt::R53_tracked_balances_and_fees), kBalancesAndFees);
  show_list(p, p.read(stmt::R54_safe_to_close), kSafeToClose);
  quiet_accounts(p);
  return p.end();
}

}  // namespace vh::pages
