// The Cards page: every credit-card account in one table, with whether it
// counts toward the 5/24 count, its annual fee and the date and days to the
// next one, its statement closing day, its requirements and its bonus, and
// under the table the yearly total of the fees on cards that are not closed.
// A card is an account whose kind contains "credit"; the page changes nothing.
//
// Routes:
//   GET /cards  handle_cards_page
// Statements:
//   R71_cards  every live card with its bank, person, next fee date, days to
//              it, requirement counts, what its offers promise and what posted,
//              and the personal and nothing-awaits flags
#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr std::string_view kTitle = "Cards";
constexpr std::string_view kHeading = "<h2>Cards</h2>";
constexpr std::string_view kLead =
    "<p class=lead>Every account whose kind mentions <code>credit</code>. A card counts toward 5/24 unless its "
    "kind also says <code>business</code>, because most issuers do not report business cards to the personal "
    "bureaus &mdash; the per-person count is on <a href=/eligibility>Eligibility</a>. The annual fee date is the "
    "anniversary of the day the card was opened: decide to keep, downgrade or cancel before it lands.</p>";
constexpr std::string_view kOpenCard = "<p><a class=button href=/accounts/new?type=card>Open a card</a></p>";
constexpr std::string_view kTableHead =
    "<table><thead><tr><th>Card</th><th>Issuer</th><th>Who</th><th>Counts</th><th>Opened</th><th>Annual "
    "fee</th><th>Fee due</th><th>Days</th><th>Stmt</th><th>Requirements</th><th>Bonus</th></tr></thead><tbody>";
constexpr std::string_view kTableClose = "</tbody></table>";
constexpr std::string_view kNoCards =
    "<p class=none>No cards yet. A card is an account with a kind of <code>credit</code> (or <code>business "
    "credit</code>), opened from <a href=/accounts/new?type=card>Open a card</a> like any other account.</p>";
constexpr std::string_view kFeesOpen = "<p class=bal>Annual fees on open cards: <strong>";
constexpr std::string_view kFeesClose = "</strong> a year</p>";
constexpr std::string_view kFoot =
    "<p class=foot>Minimum spend is an ordinary requirement with a type of <code>Minimum spend</code>, ticked off "
    "by hand like every other one. An annual fee is a ledger entry of kind <code>fee</code>, the only kind that "
    "reduces what you earned. A card stays out of Invested, Balances and fees and Quiet accounts: it carries "
    "debt, not churn capital. A closed card still counts toward 5/24 for 24 months after it was opened.</p>";

constexpr std::string_view kPersonal = "<span class=pill>personal</span>";
constexpr std::string_view kBusiness = "<span class=pill>business</span>";
constexpr std::string_view kClosedPill = " <span class=pill>closed</span>";
constexpr std::string_view kNone = "&mdash;";
constexpr std::string_view kPoints = " pts";
constexpr std::string_view kPromised = " <span class=none>promised</span>";
constexpr std::string_view kClosed = "closed";

// The columns of R71 the page reads.
enum Col : uint64_t {
  kId = 0,
  kLabel = 1,
  kBank = 2,
  kPerson = 3,
  kStatus = 5,
  kOpenedOn = 6,
  kAnnualFee = 7,
  kStatementDay = 8,
  kFeeDue = 9,
  kFeeDays = 10,
  kRequirements = 11,
  kRequirementsOpen = 12,
  kPromisedCents = 13,
  kPostedCents = 14,
  kPromisedPoints = 15,
  kPersonalFlag = 16,
  kNothingAwaits = 17,
};

// What the card's offers paid once nothing awaits payment, else what they
// promise; a denied offer promises nothing. The points once nothing awaits
// are those of the posted offers, the only ones that still promise.
void bonus_cell(Page& p, uint64_t r) {
  const int64_t points = p.cell_int(r, kPromisedPoints);
  if (p.cell_int(r, kNothingAwaits) != 0) {
    const int64_t posted = p.cell_int(r, kPostedCents);
    if (posted != 0) {
      p.money(posted);
    } else if (points != 0) {
      p.integer(points);
      p.html(kPoints);
    } else {
      p.html(kNone);
    }
    return;
  }
  const int64_t promised = p.cell_int(r, kPromisedCents);
  if (promised != 0) {
    p.money(promised);
    p.html(kPromised);
  } else if (points != 0) {
    p.integer(points);
    p.html(kPoints);
    p.html(kPromised);
  } else {
    p.html(kNone);
  }
}

// One card's row; answers the fee it adds to the yearly total (0 for a closed card).
int64_t card_row(Page& p, uint64_t r) {
  const bool closed = p.cell_equals(r, kStatus, kClosed);
  const int64_t fee = p.cell_int(r, kAnnualFee);
  p.html("<tr><td class=name><a href=/account?id=");
  p.cell(r, kId);
  p.html(">");
  p.cell(r, kLabel);
  p.html("</a></td><td>");
  p.cell(r, kBank);
  p.html("</td><td>");
  p.cell(r, kPerson);
  p.html("</td><td>");
  p.html(p.cell_int(r, kPersonalFlag) != 0 ? kPersonal : kBusiness);
  if (closed) p.html(kClosedPill);
  p.html("</td><td>");
  p.cell(r, kOpenedOn);
  p.html("</td><td class=num>");
  if (fee != 0) p.money(fee); else p.html(kNone);
  p.html("</td><td>");
  p.cell(r, kFeeDue);
  p.html("</td><td class=num>");
  if (!p.cell_empty(r, kFeeDue)) p.integer(p.cell_int(r, kFeeDays));
  p.html("</td><td class=num>");
  const int64_t statement_day = p.cell_int(r, kStatementDay);
  if (statement_day != 0) p.integer(statement_day); else p.html(kNone);
  p.html("</td><td>");
  const int64_t requirements = p.cell_int(r, kRequirements);
  p.integer(requirements - p.cell_int(r, kRequirementsOpen));
  p.html(" of ");
  p.integer(requirements);
  p.html("</td><td class=num>");
  bonus_cell(p, r);
  p.html("</td></tr>");
  return closed ? 0 : fee;
}

void card_table(Page& p) {
  p.html(kTableHead);
  int64_t fees = 0;
  for (uint64_t r = 0; r < p.rows(); ++r) fees = total_add(fees, card_row(p, r));
  p.html(kTableClose);
  if (fees == 0) return;
  p.html(kFeesOpen);
  p.money(fees);
  p.html(kFeesClose);
}

}  // namespace

Answer handle_cards_page(Page& p) {
  p.begin(kTitle, Nav::kCards);
  p.html(kHeading);
  p.html(kLead);
  p.html(kOpenCard);
  if (!p.read(stmt::R71_cards)) {
    p.list_unreadable();
  } else if (p.rows() == 0) {
    p.html(kNoCards);
  } else {
    card_table(p);
  }
  p.html(kFoot);
  return p.end();
}

}  // namespace vh::pages
