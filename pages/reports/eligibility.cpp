// The Eligibility page: for one person, the personal cards opened in the
// last 24 months (the "5/24" count) and, at every bank where the person holds
// accounts, whether one is still open there, when the last one was closed
// and the dates 6, 12, 18 and 24 months after that closing.
//
// Route: GET "/eligibility?entity=<person id>"  handle_eligibility_page
// Statements: R34 (the person picker), R64 (accounts opened in the last 24
// months), R69 (the closing clocks per bank).
#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr std::string_view kTitle = "Eligibility";
constexpr std::string_view kPickerOpen =
    "<div class=card><form method=get action=/eligibility><label>Whose clock?<select name=entity "
    "onchange='this.form.submit()'>";
constexpr std::string_view kPickerClose = "</select></label><button class=primary>Show</button></form></div>";
constexpr std::string_view kPickSomeone = "<p class=none>Pick a person to see where they stand at each bank.</p>";
constexpr std::string_view kCardsOpen = "<p class=bal>5/24: <strong>";
constexpr std::string_view kCardsAfterCount = "</strong> personal card";
constexpr std::string_view kCardsClose =
    " opened in the last 24 months <span class=none>&mdash; business cards are left out, because most issuers "
    "do not report them to the personal bureaus.</span></p><p class=bal>Accounts of every kind opened in that "
    "window: <strong>";
constexpr std::string_view kAllClose = "</strong></p>";
constexpr std::string_view kNoAccount = "<p class=none>No account at any bank for this person yet.</p>";
constexpr std::string_view kTableOpen =
    "<table><thead><tr><th>Bank</th><th>Held</th><th>Last closed</th><th>6 months</th><th>12 months</th>"
    "<th>18 months</th><th>24 months</th></tr></thead><tbody>";
constexpr std::string_view kTableClose = "</tbody></table>";
constexpr std::string_view kStillOpen = "<span class='pill late'>still open</span>";
constexpr std::string_view kNeverClosed = "<span class=none>never closed</span>";
constexpr std::string_view kNoWindow = "<span class=none>&mdash;</span>";
constexpr std::string_view kClear = "<span class='pill done'>clear</span>";
constexpr std::string_view kFoot =
    "<p class=foot>The clock starts the day you CLOSE an account, so a red row has not started one. Every date "
    "is the latest closing date at that bank plus the window. Which window a bank actually uses is its own "
    "business: these are the four people quote, and <strong>clear</strong> means that one has already "
    "elapsed.</p>";

// R64's columns.
constexpr uint64_t kPersonalCards = 0;
constexpr uint64_t kAllAccounts = 1;
// R69's columns: the bank, the accounts held, how many are open, the last
// closing, then the four window dates and the four day counts to them.
constexpr uint64_t kBankName = 1;
constexpr uint64_t kHeld = 2;
constexpr uint64_t kOpen = 3;
constexpr uint64_t kLastClosed = 4;
constexpr uint64_t kFirstWindow = 5;
constexpr uint64_t kFirstDays = 9;
constexpr uint64_t kWindows = 4;

// The person picker, or the notice in its place when the people cannot be
// read: an empty picker would say there is nobody to pick.
void person_picker(Page& p, int64_t person) {
  if (!p.read(stmt::R34_people_list)) {
    p.list_unreadable();
    return;
  }
  p.html(kPickerOpen);
  p.options(person);
  p.html(kPickerClose);
}

// The two 5/24 lines, or the notice when the counts cannot be read: a count
// the database did not give is never shown as 0.
void card_counts(Page& p, int64_t person) {
  if (!p.read(stmt::R64_opened_in_the_last_24_months, person)) {
    p.list_unreadable();
    return;
  }
  const int64_t cards = p.cell_int(0, kPersonalCards);
  p.html(kCardsOpen);
  p.integer(cards);
  p.html(kCardsAfterCount);
  if (cards != 1) p.html("s");
  p.html(kCardsClose);
  p.integer(p.cell_int(0, kAllAccounts));
  p.html(kAllClose);
}

// One window cell: a dash without a closing date; the date and the days to
// it while it lies ahead; "clear" once it has come.
void window_cell(Page& p, uint64_t row, uint64_t window) {
  p.html("<td class=day>");
  if (p.cell_empty(row, kLastClosed)) {
    p.html(kNoWindow);
  } else if (const int64_t days = p.cell_int(row, kFirstDays + window); days >= 1) {
    p.cell(row, kFirstWindow + window);
    p.html(" <span class=none>");
    p.integer(days);
    p.html("d</span>");
  } else {
    p.html(kClear);
  }
  p.html("</td>");
}

void bank_row(Page& p, uint64_t row) {
  const bool open = p.cell_int(row, kOpen) > 0;
  p.html(open ? "<tr class=danger>" : "<tr>");
  p.html("<td class=name>");
  p.cell(row, kBankName);
  p.html("</td><td class=num>");
  p.cell(row, kHeld);
  p.html("</td><td>");
  if (open) {
    p.html(kStillOpen);
    if (!p.cell_empty(row, kLastClosed)) {
      p.html(" ");
      p.cell(row, kLastClosed);
    }
  } else if (p.cell_empty(row, kLastClosed)) {
    p.html(kNeverClosed);
  } else {
    p.cell(row, kLastClosed);
  }
  p.html("</td>");
  for (uint64_t w = 0; w < kWindows; ++w) window_cell(p, row, w);
  p.html("</tr>");
}

// The banks of the person's accounts, or the notice when they cannot be read.
void bank_table(Page& p, int64_t person) {
  if (!p.read(stmt::R69_closing_clocks_of_a_person_per_bank, person)) {
    p.list_unreadable();
    return;
  }
  if (p.rows() == 0) {
    p.html(kNoAccount);
    return;
  }
  p.html(kTableOpen);
  for (uint64_t r = 0; r < p.rows(); ++r) bank_row(p, r);
  p.html(kTableClose);
}

}  // namespace

Answer handle_eligibility_page(Page& p) {
  const int64_t person = p.query_int("entity");
  p.begin(kTitle, Nav::kEligibility);
  person_picker(p, person);
  if (person == 0) {
    p.html(kPickSomeone);
    return p.end();
  }
  card_counts(p, person);
  bank_table(p, person);
  p.html(kFoot);
  return p.end();
}

}  // namespace vh::pages
