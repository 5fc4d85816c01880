// The Types page: the two lookup lists the user edits, the kinds of
// requirement (offered in the requirement forms' Type select) and the kinds
// of eligibility rule (offered in the bank page's rule form), each with its
// add form; the edit page of a requirement type; and the add and remove
// actions of both. An eligibility type cannot be edited. Removing a type is
// a soft delete: what already uses it keeps showing its name. The edit page
// carries the fingerprint of the type as its save writes it, and a save from
// a page loaded before another tab changed the type writes nothing and says
// so.
//
// Routes:
//   GET  /types               handle_types_page
//   POST /types/req/new       handle_req_type_add
//   GET  /types/req/edit      handle_req_type_edit_page (query "id")
//   POST /types/req/edit      handle_req_type_edit
//   POST /types/req/delete    handle_req_type_delete
//   POST /types/elig/new      handle_elig_type_add
//   POST /types/elig/delete   handle_elig_type_delete
// Statements:
//   R44_requirement_types          live requirement types by sort order, name
//   R50_eligibility_types          live eligibility types by name
//   R91_a_requirement_type_as_its_edit_page_saves_it   the edit page's fingerprint
//   W72_add_a_requirement_type, W73_edit_a_requirement_type,
//   W74_remove_a_requirement_type, W86_add_an_eligibility_type,
//   W87_remove_an_eligibility_type
#include <optional>

#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr TextField kName{"name", kShortTextBytes, "Name"};
constexpr TextField kDescription{"description", kLongTextBytes, "Description"};
constexpr NumberField kSortOrderField{"sort_order", "Sort order"};

constexpr std::string_view kTitle = "Types";
constexpr std::string_view kEditTitle = "Edit type";
constexpr std::string_view kTypesPath = "/types";
// The requirement type as the edit page saves it, and the words of its
// refusal once changed elsewhere.
constexpr EditedRecord kEditedType{stmt::R91_a_requirement_type_as_its_edit_page_saves_it, "/types/req/edit?id=",
                                   {"Type not saved", "requirement type", Nav::kTypes}};
constexpr std::string_view kIntro =
    "<p class=lead>Add your own kinds of requirement here. They show up in the Type list right away.</p>"
    "<h2>Requirement types</h2>";
constexpr std::string_view kReqTableHead =
    "<table><thead><tr><th>Name</th><th>Description</th><th>Amount</th><th>Count</th><th>Days</th><th></th>"
    "</tr></thead><tbody>";
constexpr std::string_view kNoReqTypes = "<p class=none>No requirement types.</p>";
constexpr std::string_view kReqAddOpen =
    "<div class=card><form method=post action=/types/req/new>";
constexpr std::string_view kReqAddName =
    "<label>Name<input name=name required placeholder='Hold a balance'></label>"
    "<label>Description<textarea name=description rows=2></textarea></label>"
    "<p class=lead>Which values does this kind use? The ticks are noted here only: the requirement form always "
    "shows every field.</p>";
constexpr std::string_view kReqAddClose =
    "<label>Sort order<input name=sort_order inputmode=numeric placeholder=50></label>"
    "<button class=primary>Add type</button></form></div>";
constexpr std::string_view kEligHeading = "<h2>Eligibility types</h2>";
constexpr std::string_view kEligTableHead =
    "<table><thead><tr><th>Name</th><th>Description</th><th>Months</th><th></th></tr></thead><tbody>";
constexpr std::string_view kNoEligTypes = "<p class=none>No eligibility types.</p>";
constexpr std::string_view kEligAdd =
    "<label>Name<input name=name required placeholder='No bonus in N months'></label>"
    "<label>Description<textarea name=description rows=2></textarea></label>"
    "<label class=check><input type=checkbox name=uses_months value=1> Uses a number of months</label>"
    "<button class=primary>Add type</button></form></div>";
constexpr std::string_view kEligFoot =
    "<p class=foot>Removing a type is a soft delete. A requirement already using it keeps working; the type "
    "just stops being offered.</p>";
constexpr std::string_view kTableClose = "</tbody></table>";
constexpr std::string_view kYes = "yes";
constexpr std::string_view kNone = "&mdash;";
constexpr std::string_view kHiddenId = "<input type=hidden name=id value=";

// A checkbox of a form, written as two pieces so that " checked" can go
// between them.
struct Checkbox {
  std::string_view name;  // the posted field
  std::string_view open;
  std::string_view close;
};
constexpr Checkbox kFlags[] = {
    {"uses_amount", "<label class=check><input type=checkbox name=uses_amount value=1", "> An amount</label>"},
    {"uses_count", "<label class=check><input type=checkbox name=uses_count value=1", "> A count</label>"},
    {"uses_days", "<label class=check><input type=checkbox name=uses_days value=1", "> A day window</label>"},
};

constexpr std::string_view kLogReqAdded = "req_type added, id ";
constexpr std::string_view kLogReqEdited = "req_type edited, id ";
constexpr std::string_view kLogReqRemoved = "req_type removed, id ";
constexpr std::string_view kLogEligAdded = "elig_type added, id ";
constexpr std::string_view kLogEligRemoved = "elig_type removed, id ";

// The columns of R44; R50 shares the first three and has uses_months as its fourth.
enum Col : uint64_t {
  kId = 0,
  kTypeName = 1,
  kTypeDescription = 2,
  kUsesAmount = 3,
  kUsesCount = 4,
  kUsesDays = 5,
  kSortOrder = 6,
};
constexpr uint64_t kUsesMonths = 3;

// The stash slots of the edit page: the name, the description and the
// three flags, then the sort order.
constexpr uint64_t kNameSlot = 0;
constexpr uint64_t kDescriptionSlot = 0;
constexpr uint64_t kSortOrderSlot = 3;

void flag_cell(Page& p, uint64_t r, uint64_t col) {
  p.html("</td><td>");
  p.html(p.cell_int(r, col) != 0 ? kYes : kNone);
}

// The inline remove form of a row.
void remove_form(Page& p, std::string_view action_open, uint64_t r) {
  p.html(action_open);
  p.csrf_input();
  p.html(kHiddenId);
  p.cell(r, kId);
  p.html("><button class=danger>Remove</button></form>");
}

void req_type_rows(Page& p) {
  p.html(kReqTableHead);
  for (uint64_t r = 0; r < p.rows(); ++r) {
    p.html("<tr><td class=name>");
    p.cell(r, kTypeName);
    p.html("</td><td>");
    p.cell(r, kTypeDescription);
    for (const uint64_t col : {kUsesAmount, kUsesCount, kUsesDays}) flag_cell(p, r, col);
    p.html("</td><td class=acts><a class=button href=/types/req/edit?id=");
    p.cell(r, kId);
    p.html(">Edit</a> ");
    remove_form(p, "<form class=inline method=post action=/types/req/delete>", r);
    p.html("</td></tr>");
  }
  p.html(kTableClose);
}

void elig_type_rows(Page& p) {
  p.html(kEligTableHead);
  for (uint64_t r = 0; r < p.rows(); ++r) {
    p.html("<tr><td class=name>");
    p.cell(r, kTypeName);
    p.html("</td><td>");
    p.cell(r, kTypeDescription);
    flag_cell(p, r, kUsesMonths);
    p.html("</td><td class=acts>");
    remove_form(p, "<form class=inline method=post action=/types/elig/delete>", r);
    p.html("</td></tr>");
  }
  p.html(kTableClose);
}

// A list section: its rows, its empty text, or the notice that it could not be read.
void list_section(Page& p, bool read, void (*rows)(Page&), std::string_view empty) {
  if (!read) p.list_unreadable();
  else if (p.rows() == 0) p.html(empty);
  else rows(p);
}

// The three flag boxes, ticked where checked[i] holds.
void flag_boxes(Page& p, const bool (&checked)[3]) {
  for (uint64_t i = 0; i < 3; ++i) {
    p.html(kFlags[i].open);
    if (checked[i]) p.html(" checked");
    p.html(kFlags[i].close);
  }
}

// The edit form, from the stash.
void req_type_edit_form(Page& p, int64_t id, Bytes fingerprint) {
  p.html("<div class=card><form method=post action=/types/req/edit>");
  p.csrf_input();
  p.html(kHiddenId);
  p.integer(id);
  p.html(">");
  p.fingerprint_input(fingerprint);
  p.html("<label>Name<input name=name required value='");
  p.stashed_text(kNameSlot);
  p.html("'></label><label>Description<textarea name=description rows=2>");
  p.stashed_long(kDescriptionSlot);
  p.html("</textarea></label>");
  const bool checked[3] = {p.stashed_int(0) != 0, p.stashed_int(1) != 0, p.stashed_int(2) != 0};
  flag_boxes(p, checked);
  p.html("<label>Sort order<input name=sort_order inputmode=numeric value=");
  p.integer(p.stashed_int(kSortOrderSlot));
  p.html("></label><button class=primary>Save</button> <a class=button href=/types>Cancel</a></form></div>");
}

// A remove action: the id's row marked removed and logged, back to the list.
Answer remove_type(Page& p, CheckedWrite<1> statement, std::string_view log_text) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t id = p.form_int("id");
  if (id != 0) {
    if (!p.write(statement, id).ok) return p.write_refused();
    p.log(log_text, id);
  }
  return p.redirect(kTypesPath);
}

}  // namespace

Answer handle_types_page(Page& p) {
  p.begin(kTitle, Nav::kTypes);
  p.html(kIntro);
  list_section(p, p.read(stmt::R44_requirement_types), &req_type_rows, kNoReqTypes);
  p.html(kReqAddOpen);
  p.csrf_input();
  p.html(kReqAddName);
  flag_boxes(p, {false, false, false});
  p.html(kReqAddClose);
  p.html(kEligHeading);
  list_section(p, p.read(stmt::R50_eligibility_types), &elig_type_rows, kNoEligTypes);
  p.html("<div class=card><form method=post action=/types/elig/new>");
  p.csrf_input();
  p.html(kEligAdd);
  p.html(kEligFoot);
  return p.end();
}

Answer handle_req_type_add(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const Text name = p.form_text(kName);
  const Text description = p.form_text(kDescription);
  const int64_t sort_order = p.form_number(kSortOrderField);
  if (p.any_field_refused()) return p.not_saved_field();
  if (name.has_value()) {
    const Written w = p.write(stmt::W72_add_a_requirement_type, name, description, p.form_int("uses_amount"),
                              p.form_int("uses_count"), p.form_int("uses_days"), sort_order);
    if (!w.ok) return p.write_refused();
    p.log(kLogReqAdded, w.new_id);
  }
  return p.redirect(kTypesPath);
}

Answer handle_req_type_edit_page(Page& p) {
  const int64_t id = p.query_int("id");
  // Every live type is a row of R44: an unknown or removed type has none.
  const int64_t found = p.find_row_by_id(stmt::R44_requirement_types, id);
  if (found < 0) return p.redirect(kTypesPath);
  const uint64_t row = static_cast<uint64_t>(found);
  p.stash_text(row, kTypeName, kNameSlot);
  p.stash_long_text(row, kTypeDescription, kDescriptionSlot);
  p.stash_int(row, kUsesAmount, 0);
  p.stash_int(row, kUsesCount, 1);
  p.stash_int(row, kUsesDays, 2);
  p.stash_int(row, kSortOrder, kSortOrderSlot);
  Bytes fingerprint;
  if (std::optional<Answer> not_drawn =
          p.fingerprint(kEditedType, id, fingerprint, [&p] { return p.redirect(kTypesPath); }))
    return *not_drawn;
  p.begin(kEditTitle, Nav::kTypes);
  req_type_edit_form(p, id, fingerprint);
  return p.end();
}

Answer handle_req_type_edit(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t id = p.form_int("id");
  const Text name = p.form_text(kName);
  const Text description = p.form_text(kDescription);
  const int64_t sort_order = p.form_number(kSortOrderField);
  if (p.any_field_refused()) return p.not_saved_field();
  if (std::optional<Answer> changed = p.refuse_if_changed(kEditedType, id)) return *changed;
  if (id != 0 && name.has_value()) {
    const Written w = p.write(stmt::W73_edit_a_requirement_type, name, description, p.form_int("uses_amount"),
                              p.form_int("uses_count"), p.form_int("uses_days"), sort_order, id);
    if (!w.ok) return p.write_refused();
    p.log(kLogReqEdited, id);
  }
  return p.redirect(kTypesPath);
}

Answer handle_req_type_delete(Page& p) {
  return remove_type(p, stmt::W74_remove_a_requirement_type, kLogReqRemoved);
}

Answer handle_elig_type_add(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const Text name = p.form_text(kName);
  const Text description = p.form_text(kDescription);
  if (p.any_field_refused()) return p.not_saved_field();
  if (name.has_value()) {
    const Written w = p.write(stmt::W86_add_an_eligibility_type, name, description, p.form_int("uses_months"));
    if (!w.ok) return p.write_refused();
    p.log(kLogEligAdded, w.new_id);
  }
  return p.redirect(kTypesPath);
}

Answer handle_elig_type_delete(Page& p) {
  return remove_type(p, stmt::W87_remove_an_eligibility_type, kLogEligRemoved);
}

}  // namespace vh::pages
