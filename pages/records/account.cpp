// The account page: one account with everything recorded against it, and
// every form through which those records change (their actions live with
// the records they change).
//
// Route: GET "/account" with the query field "id" (handle_account_page).
// Statements, in the order the page runs them: R37 (the account with its bank
// and person), R66 (every account's state, for the state line), R53 (the
// tracked balances, for the balance line), R73 (the next annual fee), R38
// (the account and routing numbers), R39 (the credentials) and per credential
// R70 (its values) and R39 again, R40 (the offers), R63 or, when it fails,
// R45 (the requirements), R44 (the requirement types) and, with the offer
// columns, R40 again (the offer select), R48 (the direct deposits), R47 (the
// ledger), R42 (the documents).
//
// Every statement replaces the one result, so each section reads only the
// rows of its own statement: the account's fee minimum and bank go through
// the form stash, and the credential loop runs R39 again after each R70.
// The account and routing numbers and every credential value are written
// masked, and the page is never stored by the browser; where those sealed
// values cannot be opened, their section says so.
#include <cstdint>
#include <string_view>

#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr std::string_view kTitle = "Account";

// R37's columns.
constexpr uint64_t kLabel = 1, kKind = 2, kStatus = 3, kOpenedOn = 4, kClosedOn = 5, kBankName = 6,
                   kPersonName = 7, kOpening = 8, kFeeMin = 9, kMonthly = 10, kSafeOn = 11, kClawback = 12,
                   kNotes = 13, kInstitutionId = 14, kAnnualFee = 16, kStatementDay = 17;
// The stash slots that keep the account's fee minimum and bank for the
// sections that come after other statements.
constexpr uint64_t kFeeMinSlot = 5;
constexpr uint64_t kInstitutionSlot = 6;

// ---- Shared pieces ----------------------------------------------------------------

constexpr std::string_view kMaskedOpen = "<span data-orv-secret=\"";
constexpr std::string_view kMaskedClose =
    "\">******</span> <button type=button data-orv-reveal aria-label=Show>Show</button>";

void fact_open(Page& p, std::string_view label) {
  p.html("<div><dt>");
  p.html(label);
  p.html("</dt><dd>");
}
void fact_close(Page& p) { p.html("</dd></div>"); }

// A fact whose value is a cell of the current result, escaped.
void cell_fact(Page& p, std::string_view label, uint64_t row, uint64_t column) {
  fact_open(p, label);
  p.cell(row, column);
  fact_close(p);
}

// A fact whose value stays hidden on screen until its Show button is pressed.
void masked_fact(Page& p, std::string_view label, uint64_t row, uint64_t column) {
  fact_open(p, label);
  p.html(kMaskedOpen);
  p.cell(row, column);
  p.html(kMaskedClose);
  fact_close(p);
}

void hidden(Page& p, std::string_view name, int64_t value) {
  p.html("<input type=hidden name=");
  p.html(name);
  p.html(" value=");
  p.integer(value);
  p.html(">");
}

// A form of a table row: its action, the CSRF input, the account and the row.
void row_form_open(Page& p, std::string_view action, int64_t account, int64_t id) {
  p.html("<form class=inline method=post action=");
  p.html(action);
  p.html(">");
  p.csrf_input();
  hidden(p, "account", account);
  hidden(p, "id", id);
}

// A form that only carries a button: remove, reopen and the like.
void button_form(Page& p, std::string_view action, int64_t account, int64_t id, std::string_view button) {
  row_form_open(p, action, account, id);
  p.html(button);
  p.html("</form>");
}
constexpr std::string_view kRemoveButton = "<button class=danger>Remove</button>";

// An add form's card up to its visible fields: the markup that opens it (the
// card, its lead paragraph, the form element), the CSRF input and the account.
void add_form_open(Page& p, std::string_view opening, int64_t account) {
  p.html(opening);
  p.csrf_input();
  hidden(p, "account", account);
}

// The edit link of a row, then a space before the row's forms.
void edit_link(Page& p, std::string_view path, int64_t account, int64_t id) {
  p.html("<a class=button href=");
  p.html(path);
  p.html("?account=");
  p.integer(account);
  p.html("&amp;id=");
  p.integer(id);
  p.html(">Edit</a> ");
}

// A section's list: the notice when its statement failed, its empty text when
// it has no rows; true when there are rows to draw.
bool list_has_rows(Page& p, bool read, std::string_view empty_text) {
  if (!read) {
    p.list_unreadable();
  } else if (p.rows() == 0) {
    p.html(empty_text);
  }
  return read && p.rows() > 0;
}

// A section's table of the rows its statement answered, each drawn by
// row(p, row), or the list's notice or empty text in its place.
template <typename DrawRow>
void table_or_empty(Page& p, bool read, std::string_view empty_text, std::string_view head, DrawRow row) {
  if (!list_has_rows(p, read, empty_text)) return;
  p.html("<table><thead><tr>");
  p.html(head);
  p.html("<th></th></tr></thead><tbody>");
  for (uint64_t r = 0; r < p.rows(); ++r) row(p, r);
  p.html("</tbody></table>");
}

// ---- Header, facts and notes ---------------------------------------------------------

struct MoneyOrText {
  std::string_view label;
  uint64_t column;
  bool money;
};
constexpr MoneyOrText kFacts[] = {
    {"Bank", kBankName, false},       {"Who", kPersonName, false},       {"Kind", kKind, false},
    {"Status", kStatus, false},       {"Opened", kOpenedOn, false},      {"Closed", kClosedOn, false},
    {"Opening balance", kOpening, true}, {"Keep at least", kFeeMin, true}, {"Monthly fee", kMonthly, true},
    {"Safe to close on", kSafeOn, false}, {"Clawback until", kClawback, false},
};

void header_and_facts(Page& p, int64_t id) {
  p.html("<h2>");
  p.cell(0, kLabel);
  p.html("</h2><p class=foot><a class=button href=/account/edit?id=");
  p.integer(id);
  p.html(">Edit this account</a></p><dl class=facts>");
  for (const MoneyOrText& f : kFacts) {
    if (!f.money) {
      cell_fact(p, f.label, 0, f.column);
      continue;
    }
    fact_open(p, f.label);
    p.cell_money(0, f.column);
    fact_close(p);
  }
  // A card's two facts, shown together once either is set.
  if (p.cell_int(0, kAnnualFee) != 0 || p.cell_int(0, kStatementDay) != 0) {
    fact_open(p, "Annual fee");
    p.cell_money(0, kAnnualFee);
    fact_close(p);
    fact_open(p, "Statement closes");
    p.html("day ");
    p.integer(p.cell_int(0, kStatementDay));
    fact_close(p);
  }
  p.html("</dl><h2>Notes</h2><p class=notes>");
  p.cell(0, kNotes);
  p.html("</p>");
}

// ---- State, balance and annual fee lines -------------------------------------------------

// R66's columns read by the state line.
constexpr uint64_t kStateId = 0, kStatePayoutDue = 10, kState = 11, kStateDays = 12;

// The account's state pill, and its payout date with the days to it, from the
// one statement that works out every account's state; nothing when the
// account is not among its rows or the statement fails.
void html_account_state_line(Page& p, int64_t account_id) {
  if (!p.read(stmt::R66_account_states)) return;
  for (uint64_t row = 0; row < p.rows(); ++row) {
    if (p.cell_int(row, kStateId) != account_id) continue;
    p.html("<p class=bal>");
    p.pill(row, kState);
    if (!p.cell_empty(row, kStatePayoutDue)) {
      p.html(" &middot; payout due ");
      p.cell(row, kStatePayoutDue);
      if (!p.cell_empty(row, kStateDays)) {
        p.html(" (");
        p.cell(row, kStateDays);
        p.html(" days)");
      }
    }
    p.html("</p>");
  }
}

// R53's columns read by the balance lookup.
constexpr uint64_t kBalanceId = 0, kBalanceCents = 6;

// The account's balance in cents from the list of tracked balances (the live,
// open accounts that are neither cards nor everyday accounts); 0 when it is
// not among them. Sets the request's balance-found flag to say which.
int64_t account_balance_lookup(Page& p, int64_t account_id) {
  const RequestState state(p.memory());
  state.set(StateWord::kBalanceFound, 0);
  int64_t balance = 0;
  if (!p.read(stmt::R53_tracked_balances_and_fees)) return balance;
  for (uint64_t row = 0; row < p.rows(); ++row) {
    if (p.cell_int(row, kBalanceId) != account_id) continue;
    balance = p.cell_int(row, kBalanceCents);
    state.set(StateWord::kBalanceFound, 1);
  }
  return balance;
}

void balance_line(Page& p, int64_t account_id) {
  const int64_t balance = account_balance_lookup(p, account_id);
  if (RequestState(p.memory()).get(StateWord::kBalanceFound) == 0) return;
  p.html("<p class=bal>Balance now <strong>");
  p.money(balance);
  p.html("</strong>");
  const int64_t minimum = p.stashed_int(kFeeMinSlot);
  if (minimum != 0 && balance >= minimum) {
    p.html(" &mdash; clear of the ");
    p.money(minimum);
    p.html(" minimum");
  } else if (minimum != 0) {
    p.html(" &mdash; <span class='pill late'>below the ");
    p.money(minimum);
    p.html(" minimum</span>");
  }
  p.html("</p>");
}

// R73's columns read by the annual fee line.
constexpr uint64_t kFeeCents = 7, kFeeDue = 9, kFeeDays = 10;

void annual_fee_line(Page& p, int64_t account_id) {
  if (!p.read(stmt::R73_one_accounts_card_facts, account_id) || p.rows() == 0 || p.cell_empty(0, kFeeDue)) return;
  p.html("<p class=bal>Annual fee <strong>");
  p.cell_money(0, kFeeCents);
  p.html("</strong> lands on <strong>");
  p.cell(0, kFeeDue);
  p.html("</strong> &mdash; ");
  p.integer(p.cell_int(0, kFeeDays));
  p.html(" days</p>");
}

// ---- Account and routing numbers, credentials ---------------------------------------------

// Said where sealed values could not be opened (a database key other than
// the one they were stored with, or a database that did not answer), so the
// page never passes over them as if none were saved.
constexpr std::string_view kNumbersUnreadable =
    "<p class=msg>The account and routing numbers cannot be read, so they are not shown: the database key "
    "does not open them, or the database did not answer.</p>";
constexpr std::string_view kCredentialUnreadable =
    "<p class=msg>This credential's values cannot be read, so they are not shown: the database key does not "
    "open them, or the database did not answer.</p>";

void numbers(Page& p, int64_t account_id) {
  p.html("<details><summary>Account and routing numbers</summary><p class=foot>Each number is hidden until you "
         "click Show.</p><dl class=facts>");
  const bool read = p.read(stmt::R38_account_numbers, account_id);
  if (read && p.rows() > 0) {
    masked_fact(p, "Routing number", 0, 1);
    masked_fact(p, "Account number", 0, 0);
  }
  p.html("</dl>");
  if (!read) p.html(kNumbersUnreadable);
  p.html("</details>");
}

constexpr std::string_view kAddCredential =
    "<div class=card><form method=post action=/cred/new>";
constexpr std::string_view kAddCredentialFields =
    "<label>Label<input name=label required placeholder=\"Online banking\"></label>"
    "<label>Updated on<input type=date name=updated_on></label>"
    "<label>Username<input name=username autocomplete=off></label>"
    "<label>Password<input name=password autocomplete=off></label>"
    "<label>Secret words and answers<textarea name=secrets rows=2></textarea></label>"
    "<label>Notes<textarea name=notes rows=2 maxlength=4000></textarea></label>"
    "<button class=primary>Save credential</button></form></div>"
    "<p class=foot>The username, password, secret words and notes are stored encrypted on this PC, so they "
    "can't be searched or sorted.</p>";

// R39's columns, and R70's.
constexpr uint64_t kCredentialId = 0, kCredentialLabel = 1, kCredentialUpdated = 2;
constexpr uint64_t kUsername = 3, kPassword = 4, kSecrets = 5, kCredentialNotes = 6;

void credential(Page& p, int64_t account_id, uint64_t row) {
  const int64_t id = p.cell_int(row, kCredentialId);
  p.html("<details><summary>");
  p.cell(row, kCredentialLabel);
  p.html("</summary><dl class=facts>");
  const bool values_read = p.read(stmt::R70_one_credential_with_its_values, id);
  if (values_read && p.rows() > 0) {
    masked_fact(p, "Username", 0, kUsername);
    masked_fact(p, "Password", 0, kPassword);
    masked_fact(p, "Secret words", 0, kSecrets);
    masked_fact(p, "Notes", 0, kCredentialNotes);
  }
  // R70 replaced the credentials; the loop reads them again.
  (void)p.read(stmt::R39_an_accounts_credentials, account_id);
  cell_fact(p, "Updated", row, kCredentialUpdated);
  p.html("</dl>");
  if (!values_read) p.html(kCredentialUnreadable);
  edit_link(p, "/cred/edit", account_id, id);
  button_form(p, "/cred/delete", account_id, id, kRemoveButton);
  p.html("</details>");
}

void credentials(Page& p, int64_t account_id) {
  p.html("<h2>Credentials</h2>");
  const bool read = p.read(stmt::R39_an_accounts_credentials, account_id);
  if (list_has_rows(p, read, "<p class=none>No credentials saved.</p>")) {
    const uint64_t count = p.rows();
    for (uint64_t row = 0; row < count; ++row) credential(p, account_id, row);
  }
  p.html("<p class=foot>Each value above is hidden until you click Show.</p>");
  add_form_open(p, kAddCredential, account_id);
  p.html(kAddCredentialFields);
}

// ---- Offers ---------------------------------------------------------------------------------

// R40's columns.
constexpr uint64_t kOfferId = 0, kOfferName = 1, kReward = 2, kPoints = 3, kExpectedBy = 6, kPostedOn = 7,
                   kOfferStatus = 9;

constexpr std::string_view kAddOffer = "<div class=card><form method=post action=/offer/new>";
constexpr std::string_view kAddOfferFields =
    "<label>Offer<input name=name required placeholder=\"$900 checking bonus\"></label>"
    "<label>Cash reward<input name=reward placeholder=900.00></label>"
    "<label>Points<input name=points inputmode=numeric placeholder=0></label>"
    "<label>Kind<input name=reward_kind value=cash list=rkinds><datalist id=rkinds><option value=cash>"
    "<option value=points><option value=miles></datalist></label>"
    "<label>Expected by<input type=date name=expected_by></label>"
    "<label>Terms<textarea name=terms rows=3 maxlength=4000></textarea></label>"
    "<label>Notes<textarea name=notes rows=2 maxlength=4000></textarea></label>"
    "<button>Record offer</button></form></div>";

void offer_row(Page& p, int64_t account_id, uint64_t row) {
  const int64_t id = p.cell_int(row, kOfferId);
  p.html("<tr><td class=name>");
  p.cell(row, kOfferName);
  p.html("</td><td class=num>");
  p.cell_money(row, kReward);
  p.html("</td><td class=num>");
  p.cell(row, kPoints);
  p.html("</td><td>");
  p.cell(row, kExpectedBy);
  p.html("</td><td>");
  p.cell(row, kOfferStatus);
  p.html("</td><td>");
  p.cell(row, kPostedOn);
  p.html("</td><td class=acts>");
  edit_link(p, "/offer/edit", account_id, id);
  row_form_open(p, "/offer/posted", account_id, id);
  p.html("<input type=date name=posted_on required><input name=amount placeholder=0.00 size=7>"
         "<button>Posted</button></form>");
  button_form(p, "/offer/delete", account_id, id, kRemoveButton);
  p.html("</td></tr>");
}

void offers(Page& p, int64_t account_id) {
  p.html("<h2>Offers</h2>");
  table_or_empty(p, p.read(stmt::R40_an_accounts_offers, account_id),
                 "<p class=none>No offer recorded against this account.</p>",
                 "<th>Offer</th><th>Cash</th><th>Points</th><th>Expected by</th><th>Status</th><th>Posted</th>",
                 [account_id](Page& q, uint64_t row) { offer_row(q, account_id, row); });
  add_form_open(p, kAddOffer, account_id);
  p.html("<input type=hidden name=institution_id value=");
  p.integer(p.stashed_int(kInstitutionSlot));
  p.html(">");
  p.html(kAddOfferFields);
}

// ---- Requirements ------------------------------------------------------------------------------

// The requirement rows' columns (R63, or R45 without the last two).
constexpr uint64_t kReqId = 0, kReqType = 2, kReqLabel = 3, kTarget = 4, kCount = 5, kWindow = 6, kDueOn = 8,
                   kReqStatus = 10, kReqDays = 13, kLinkedOfferName = 15;

constexpr std::string_view kAddRequirement =
    "<div class=card><p class=lead>Five direct deposits of $500 within 90 days is ONE requirement: amount 500, "
    "count 5, window 90.</p><form method=post action=/req/new>";
constexpr std::string_view kAddRequirementFields =
    "<label>What<input name=label required placeholder=\"5 DDs of $500\"></label>"
    "<label>Amount each<input name=amount placeholder=500.00></label>"
    "<label>How many<input name=count inputmode=numeric placeholder=5></label>"
    "<label>Window in days<input name=window inputmode=numeric placeholder=90></label>"
    "<label>Starts on<input type=date name=starts_on></label>"
    "<label>Due on<input type=date name=due_on></label>"
    "<label>Warn me this many days ahead<input name=lead inputmode=numeric placeholder=14></label>"
    "<label>Notes<textarea name=notes rows=2 maxlength=4000></textarea></label>"
    "<button>Add requirement</button></form></div>"
    "<p class=foot>Requirements are ticked off by hand. The ledger records what moved; it does not complete "
    "anything for you.</p>";

constexpr std::string_view kRequirementsHead =
    "<th>Type</th><th>What</th><th>Amount</th><th>Count</th><th>Window</th><th>Due</th><th>Days</th><th>Status</th>";
constexpr std::string_view kRequirementsHeadWithOffer =
    "<th>Type</th><th>What</th><th>For</th><th>Amount</th><th>Count</th><th>Window</th><th>Due</th><th>Days</th>"
    "<th>Status</th>";

void requirement_row(Page& p, int64_t account_id, uint64_t row, bool with_offer) {
  const int64_t id = p.cell_int(row, kReqId);
  // Overdue whatever its status: a done requirement past its date is marked too.
  p.html(p.cell_int(row, kReqDays) < 0 ? "<tr class=danger><td class=name>" : "<tr><td class=name>");
  p.cell(row, kReqType);
  p.html("</td><td>");
  p.cell(row, kReqLabel);
  if (with_offer) {
    p.html("</td><td>");
    // No name while the offer named is none, removed, or not this account's.
    if (p.cell_empty(row, kLinkedOfferName)) {
      p.html("<span class=none>not linked</span>");
    } else {
      p.cell(row, kLinkedOfferName);
    }
  }
  p.html("</td><td class=num>");
  p.cell_money(row, kTarget);
  p.html("</td><td class=num>");
  p.cell(row, kCount);
  p.html("</td><td class=num>");
  p.cell(row, kWindow);
  p.html("</td><td>");
  p.cell(row, kDueOn);
  p.html("</td><td class=day>");
  p.relative_days(row, kReqDays);
  p.html("</td><td>");
  p.cell(row, kReqStatus);
  p.html("</td><td class=acts>");
  edit_link(p, "/req/edit", account_id, id);
  row_form_open(p, "/req/done", account_id, id);
  p.html("<input type=date name=on required><button>Done</button></form>");
  button_form(p, "/req/reopen", account_id, id, "<button>Reopen</button>");
  button_form(p, "/req/delete", account_id, id, kRemoveButton);
  p.html("</td></tr>");
}

void requirements(Page& p, int64_t account_id) {
  p.html("<h2>Requirements</h2>");
  p.load_account_requirements(account_id);
  const bool with_offer = p.offer_columns();
  table_or_empty(p, p.ok(), "<p class=none>Nothing required of this account yet.</p>",
                 with_offer ? kRequirementsHeadWithOffer : kRequirementsHead,
                 [account_id, with_offer](Page& q, uint64_t row) { requirement_row(q, account_id, row, with_offer); });
  add_form_open(p, kAddRequirement, account_id);
  p.html("<label>Type<select name=type_id required>");
  p.options_from_query(stmt::R44_requirement_types, 0);
  p.html("</select></label>");
  if (with_offer) {
    p.html("<label>For which offer<select name=offer_id><option value=0>&mdash; not linked &mdash;</option>");
    p.options_from_query(stmt::R40_an_accounts_offers, account_id, 0);
    p.html("</select></label>");
  }
  p.html(kAddRequirementFields);
}

// ---- Direct deposits ---------------------------------------------------------------------------

// R48's columns.
constexpr uint64_t kDepositId = 0, kSource = 1, kDepositAmount = 2, kCadence = 3, kSetupOn = 4, kTurnOffBy = 5,
                   kTurnedOffOn = 6, kDepositStatus = 7, kDepositDays = 9;

constexpr std::string_view kAddDeposit =
    "<div class=card><p class=lead>The turn-off date is the one that costs money if you miss it &mdash; the "
    "dashboard reads it.</p><form method=post action=/dd/new>";
constexpr std::string_view kAddDepositFields =
    "<label>Source<input name=source required placeholder=\"Employer payroll\"></label>"
    "<label>Amount each<input name=amount placeholder=500.00></label>"
    "<label>Cadence<input name=cadence value=biweekly list=cadences><datalist id=cadences>"
    "<option value=weekly><option value=biweekly><option value=semimonthly><option value=monthly>"
    "<option value=one-off></datalist></label>"
    "<label>Set up on<input type=date name=setup_on></label>"
    "<label>Turn off by<input type=date name=turn_off_by></label>"
    "<label>Notes<textarea name=notes rows=2 maxlength=4000></textarea></label>"
    "<button>Add direct deposit</button></form></div>";

void deposit_row(Page& p, int64_t account_id, uint64_t row) {
  const int64_t id = p.cell_int(row, kDepositId);
  // Late only while it still runs: a deposit turned off is never marked.
  const bool late = p.cell_int(row, kDepositDays) < 0 && p.cell_equals(row, kDepositStatus, "active");
  p.html(late ? "<tr class=danger><td class=name>" : "<tr><td class=name>");
  p.cell(row, kSource);
  p.html("</td><td class=num>");
  p.cell_money(row, kDepositAmount);
  for (const uint64_t column : {kCadence, kSetupOn, kTurnOffBy}) {
    p.html("</td><td>");
    p.cell(row, column);
  }
  p.html("</td><td class=day>");
  p.relative_days(row, kDepositDays);
  p.html("</td><td>");
  p.cell(row, kDepositStatus);
  p.html("</td><td>");
  p.cell(row, kTurnedOffOn);
  p.html("</td><td class=acts>");
  edit_link(p, "/dd/edit", account_id, id);
  row_form_open(p, "/dd/off", account_id, id);
  p.html("<input type=date name=on required><button>Turned off</button></form>");
  button_form(p, "/dd/delete", account_id, id, kRemoveButton);
  p.html("</td></tr>");
}

void direct_deposits(Page& p, int64_t account_id) {
  p.html("<h2>Direct deposits</h2>");
  table_or_empty(p, p.read(stmt::R48_an_accounts_direct_deposits, account_id),
                 "<p class=none>No direct deposit set up against this account.</p>",
                 "<th>Source</th><th>Amount</th><th>Cadence</th><th>Set up</th><th>Turn off by</th><th>Days</th>"
                 "<th>Status</th><th>Turned off</th>",
                 [account_id](Page& q, uint64_t row) { deposit_row(q, account_id, row); });
  add_form_open(p, kAddDeposit, account_id);
  p.html(kAddDepositFields);
}

// ---- Ledger ------------------------------------------------------------------------------------

// R47's columns.
constexpr uint64_t kEntryId = 0, kHappenedOn = 1, kEntryKind = 2, kEntryAmount = 3, kMemo = 4;

constexpr std::string_view kAddEntry =
    "<div class=card><p class=lead>Enter the amount as a positive number; the kind decides whether it adds or "
    "subtracts. These six kinds are the ones the balance understands.</p><form method=post action=/tx/new>";
constexpr std::string_view kAddEntryFields =
    "<label>When<input type=date name=happened_on required></label>"
    "<label>Kind<select name=kind required><option value=deposit>Deposit (+)</option>"
    "<option value=dd_received>Direct deposit received (+)</option><option value=interest>Interest (+)</option>"
    "<option value=withdrawal>Withdrawal (&minus;)</option><option value=debit>Debit purchase (&minus;)</option>"
    "<option value=fee>Fee (&minus;)</option></select></label>"
    "<label>Amount<input name=amount required placeholder=500.00></label>"
    "<label>Memo<input name=memo></label>"
    "<button>Record it</button></form></div>"
    "<p class=foot>The ledger is your record of what moved. It does not tick off a requirement; that is still "
    "yours to do.</p>";

void entry_row(Page& p, int64_t account_id, uint64_t row) {
  p.html("<tr><td>");
  p.cell(row, kHappenedOn);
  p.html("</td><td>");
  p.cell(row, kEntryKind);
  p.html("</td><td class=num>");
  p.cell_money(row, kEntryAmount);
  p.html("</td><td>");
  p.cell(row, kMemo);
  p.html("</td><td class=acts>");
  button_form(p, "/tx/delete", account_id, p.cell_int(row, kEntryId), kRemoveButton);
  p.html("</td></tr>");
}

void ledger(Page& p, int64_t account_id) {
  p.html("<h2>Ledger</h2>");
  table_or_empty(p, p.read(stmt::R47_an_accounts_ledger, account_id), "<p class=none>Nothing recorded yet.</p>",
                 "<th>When</th><th>Kind</th><th>Amount</th><th>Memo</th>",
                 [account_id](Page& q, uint64_t row) { entry_row(q, account_id, row); });
  add_form_open(p, kAddEntry, account_id);
  p.html(kAddEntryFields);
}

// ---- Documents ---------------------------------------------------------------------------------

// R42's columns.
constexpr uint64_t kDocumentId = 0, kFileName = 2, kDocumentLabel = 3, kUploadedOn = 4, kSizeBytes = 5;

constexpr std::string_view kUpload =
    "<div class=card><p class=lead>The file is kept in Varnholt's upload folder on this PC. Up to 30 MB.</p>"
    "<form method=post action=/doc/new enctype=multipart/form-data>";
constexpr std::string_view kUploadFields =
    "<label>File<input type=file name=file required></label>"
    "<label>Label<input name=label placeholder=\"Bonus disclosure\"></label>"
    "<label>Uploaded on<input type=date name=uploaded_on></label>"
    "<button>Upload</button></form></div>";

void document_row(Page& p, int64_t account_id, uint64_t row) {
  const int64_t id = p.cell_int(row, kDocumentId);
  p.html("<tr><td class=name><a href=/doc?name=");
  p.cell(row, kFileName);
  p.html(">");
  p.cell(row, p.cell_empty(row, kDocumentLabel) ? kFileName : kDocumentLabel);
  p.html("</a></td><td>");
  p.cell(row, kUploadedOn);
  p.html("</td><td class=num>");
  p.kibibytes(p.cell_int(row, kSizeBytes));
  p.html(" KB</td><td class=acts>");
  row_form_open(p, "/doc/delete", account_id, id);
  p.html("<input type=hidden name=name value=");
  p.cell(row, kFileName);
  p.html(">");
  p.html(kRemoveButton);
  p.html("</form></td></tr>");
}

void documents(Page& p, int64_t account_id) {
  p.html("<h2>Documents</h2>");
  table_or_empty(p, p.read(stmt::R42_an_accounts_documents, account_id), "<p class=none>No disclosure saved.</p>",
                 "<th>Label</th><th>Uploaded</th><th>Size</th>",
                 [account_id](Page& q, uint64_t row) { document_row(q, account_id, row); });
  add_form_open(p, kUpload, account_id);
  p.html(kUploadFields);
}

// ---- Close and remove ----------------------------------------------------------------------------

void close_and_remove(Page& p, int64_t account_id) {
  p.html("<h2>Close it</h2><div class=card><form method=post action=/account/close>");
  p.csrf_input();
  hidden(p, "id", account_id);
  p.html("<label>Closed on<input type=date name=closed_on required></label><button>Mark closed</button>"
         "</form></div><p class=foot><form class=inline method=post action=/account/delete>");
  p.csrf_input();
  hidden(p, "id", account_id);
  p.html("<button class=danger>Remove this account</button></form> &nbsp; "
         "<a class=button href=/accounts>Back</a></p>");
}

}  // namespace

Answer handle_account_page(Page& p) {
  const int64_t id = p.query_int("id");
  if (!p.read(stmt::R37_one_account_with_bank_and_person, id) || p.rows() == 0) return p.redirect("/accounts");
  p.begin(kTitle, Nav::kAccounts);
  // The page holds the account's numbers and credentials.
  p.header("Cache-Control", "no-store");
  header_and_facts(p, id);
  p.stash_int(0, kFeeMin, kFeeMinSlot);
  p.stash_int(0, kInstitutionId, kInstitutionSlot);
  html_account_state_line(p, id);
  balance_line(p, id);
  annual_fee_line(p, id);
  numbers(p, id);
  credentials(p, id);
  offers(p, id);
  requirements(p, id);
  direct_deposits(p, id);
  ledger(p, id);
  documents(p, id);
  close_and_remove(p, id);
  return p.end();
}

}  // namespace vh::pages
