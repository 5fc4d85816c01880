// The ledger of an account: the user's record of money that moved, which a
// deposit account's balance is worked out from. Entries are added and
// removed, never changed in place. Both actions return to the account page.
//
// Routes:
//   POST /tx/new     handle_ledger_entry_add: R37 (a live account), W80,
//                    "ledger entry added to account "
//   POST /tx/delete  handle_ledger_entry_delete: W81, "tx removed, id "
//
// The remove action acts on the entry's id alone; the posted "account" only
// chooses where the answer goes.
#include <optional>
#include <string_view>

#include "pages/records/record_forms.hpp"
#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr TextField kHappenedOn{"happened_on", kShortTextBytes, "When"};
constexpr TextField kKind{"kind", kShortTextBytes, "Kind"};
constexpr TextField kMemo{"memo", kShortTextBytes, "Memo"};
constexpr MoneyField kAmount{"amount", "Amount"};

constexpr std::string_view kLogAdded = "ledger entry added to account ";
constexpr std::string_view kLogRemoved = "tx removed, id ";

// The six kinds a balance understands: the first three add, the others subtract.
constexpr std::string_view kLedgerKinds[] = {"deposit", "dd_received", "interest", "withdrawal", "debit", "fee"};

// True when the text is exactly one of the six kinds, byte for byte; every
// kind is compared every time.
bool is_ledger_kind(const Page& p, const Text& kind) {
  bool found = false;
  for (const std::string_view known : kLedgerKinds) found = p.text_equals(kind, known) || found;
  return found;
}

struct EntryFields {
  int64_t account_id = 0;
  Text happened_on, kind, memo;
  int64_t amount = 0;
};

// The fields in the form's order: the date, then the kind, then the amount.
std::optional<Answer> read_entry(Page& p, EntryFields& e) {
  e.account_id = p.form_int("account");
  if (std::optional<Answer> refused = read_date(p, kHappenedOn, e.happened_on)) return refused;
  e.kind = p.form_text(kKind);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  if (!e.kind.empty() && !is_ledger_kind(p, e.kind)) return p.not_saved(Reason::kLedgerKind);
  e.memo = p.form_text(kMemo);
  if (std::optional<Answer> refused = refuse_field(p)) return refused;
  return read_money(p, kAmount, e.amount);
}

}  // namespace

Answer handle_ledger_entry_add(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  EntryFields e;
  if (std::optional<Answer> refused = read_entry(p, e)) return *refused;
  if (std::optional<Answer> gone = refuse_unless_live_account(p, e.account_id)) return *gone;
  // An entry without its date or kind is no error: nothing is written.
  if (e.happened_on.empty() || e.kind.empty()) return p.redirect_to_account(e.account_id);
  // An empty amount is stored as 0 cents.
  return write_and_return(p, e.account_id, kLogAdded, e.account_id, stmt::W80_add_a_ledger_entry, e.account_id,
                          e.happened_on, e.kind, e.amount, e.memo);
}

Answer handle_ledger_entry_delete(Page& p) { return act_on_row(p, stmt::W81_remove_a_ledger_entry, kLogRemoved); }

}  // namespace vh::pages
