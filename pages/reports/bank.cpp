// The bank page: one bank with its kind and notes, and the bank's
// eligibility rules, the re-eligibility conditions it attaches to its
// bonuses, each of an eligibility type with a number of months, whom it
// applies to and notes; with the form that records a rule and the action
// that removes one. No other page reads the rules.
//
// Routes:
//   GET  /institution   handle_bank_page (query "id")
//   POST /rule/new      handle_rule_add
//   POST /rule/delete   handle_rule_delete
// Statements:
//   R35_bank_list                  every live bank, to find this one
//   R51_a_banks_eligibility_rules  the bank's live rules with their type's name
//   R50_eligibility_types          the live types, the rule form's options
//   W88_add_an_eligibility_rule, W89_remove_an_eligibility_rule
#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr TextField kAppliesTo{"applies_to", kShortTextBytes, "Applies to"};
constexpr TextField kNotes{"notes", kLongTextBytes, "Notes"};
constexpr NumberField kMonths{"months", "Months"};

constexpr std::string_view kTitle = "Bank";
constexpr std::string_view kBankPath = "/institution?id=";
constexpr std::string_view kBanksPath = "/institutions";
constexpr std::string_view kFactsKind = "</h2><dl class=facts><div><dt>Kind</dt><dd>";
constexpr std::string_view kFactsNotes = "</dd></div><div><dt>Notes</dt><dd>";
constexpr std::string_view kFactsClose = "</dd></div></dl>";
constexpr std::string_view kRulesHeading = "<h2>Eligibility rules</h2>";
constexpr std::string_view kRulesHead =
    "<table><thead><tr><th>Rule</th><th>Months</th><th>Applies to</th><th>Notes</th><th></th></tr></thead>"
    "<tbody>";
constexpr std::string_view kRulesClose = "</tbody></table>";
constexpr std::string_view kNoRules =
    "<p class=none>No rule recorded. The eligibility page does not read the rules: it lists this bank for "
    "everyone who holds or held an account here, rule or not.</p>";
constexpr std::string_view kHiddenBank = "<input type=hidden name=institution value=";
constexpr std::string_view kAddOpen =
    "<div class=card><p class=lead>A rule is &ldquo;no open account here in N months&rdquo; or &ldquo;one bonus "
    "ever&rdquo;. The clock is counted per person, so you and a spouse have separate ones at the same bank.</p>"
    "<form method=post action=/rule/new>";
constexpr std::string_view kAddTypeOpen = "><label>Rule<select name=elig_type_id required>";
constexpr std::string_view kAddFields =
    "</select></label><div class=row><label>Months<input name=months inputmode=numeric placeholder=24></label>"
    "<label>Applies to<input name=applies_to list=appliesto placeholder=entity></label></div>"
    "<datalist id=appliesto><option value='entity'><option value='household'><option value='account'>"
    "</datalist><label>Notes<textarea name=notes rows=2 maxlength=4000></textarea></label>"
    "<button class=primary>Add rule</button></form></div>";
constexpr std::string_view kFoot = "<p class=foot><a class=button href=/institutions>Back to banks</a></p>";

constexpr std::string_view kLogAdded = "eligibility rule added to institution ";
constexpr std::string_view kLogRemoved = "eligibility rule removed, id ";

// The columns of R35 and R51.
enum BankCol : uint64_t { kBankId = 0, kBankName = 1, kBankKind = 2, kBankNotes = 3 };
enum RuleCol : uint64_t { kRuleId = 0, kRuleTypeName = 2, kRuleMonths = 3, kRuleAppliesTo = 4, kRuleNotes = 5 };

// The bank's row of R35: its name, kind and notes, shown before R51 replaces the result.
void bank_facts(Page& p, uint64_t row) {
  p.html("<h2>");
  p.cell(row, kBankName);
  p.html(kFactsKind);
  p.cell(row, kBankKind);
  p.html(kFactsNotes);
  p.cell(row, kBankNotes);
  p.html(kFactsClose);
}

void rule_rows(Page& p, int64_t bank_id) {
  p.html(kRulesHead);
  for (uint64_t r = 0; r < p.rows(); ++r) {
    p.html("<tr><td class=name>");
    p.cell(r, kRuleTypeName);
    p.html("</td><td class=num>");
    p.cell(r, kRuleMonths);
    p.html("</td><td>");
    p.cell(r, kRuleAppliesTo);
    p.html("</td><td>");
    p.cell(r, kRuleNotes);
    p.html("</td><td class=acts><form class=inline method=post action=/rule/delete>");
    p.csrf_input();
    p.html(kHiddenBank);
    p.integer(bank_id);
    p.html("><input type=hidden name=id value=");
    p.cell(r, kRuleId);
    p.html("><button class=danger>Remove</button></form></td></tr>");
  }
  p.html(kRulesClose);
}

// The add card, or the notice in its place when the types it offers cannot
// be read: a rule needs a type, and an empty select would offer none.
void rule_form(Page& p, int64_t bank_id) {
  if (!p.read(stmt::R50_eligibility_types)) {
    p.list_unreadable();
    return;
  }
  p.html(kAddOpen);
  p.csrf_input();
  p.html(kHiddenBank);
  p.integer(bank_id);
  p.html(kAddTypeOpen);
  p.options(0);
  p.html(kAddFields);
}

}  // namespace

Answer handle_bank_page(Page& p) {
  const int64_t bank_id = p.query_int("id");
  const int64_t found = p.find_row_by_id(stmt::R35_bank_list, bank_id);
  if (found < 0) return p.redirect(kBanksPath);
  p.begin(kTitle, Nav::kBanks);
  bank_facts(p, static_cast<uint64_t>(found));
  p.html(kRulesHeading);
  if (!p.read(stmt::R51_a_banks_eligibility_rules, bank_id)) {
    p.list_unreadable();
  } else if (p.rows() == 0) {
    p.html(kNoRules);
  } else {
    rule_rows(p, bank_id);
  }
  rule_form(p, bank_id);
  p.html(kFoot);
  return p.end();
}

Answer handle_rule_add(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t bank_id = p.form_int("institution");
  const int64_t type_id = p.form_int("elig_type_id");
  const int64_t months = p.form_number(kMonths);
  const Text applies_to = p.form_text(kAppliesTo);
  const Text notes = p.form_text(kNotes);
  if (p.any_field_refused()) return p.not_saved_field();
  if (bank_id != 0 && type_id != 0) {
    if (!p.write(stmt::W88_add_an_eligibility_rule, bank_id, type_id, months, applies_to, notes).ok)
      return p.write_refused();
    p.log(kLogAdded, bank_id);
  }
  return p.redirect(kBankPath, bank_id);
}

Answer handle_rule_delete(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t bank_id = p.form_int("institution");
  const int64_t rule_id = p.form_int("id");
  if (rule_id != 0) {
    if (!p.write(stmt::W89_remove_an_eligibility_rule, rule_id).ok) return p.write_refused();
    p.log(kLogRemoved, rule_id);
  }
  return p.redirect(kBankPath, bank_id);
}

}  // namespace vh::pages
