// The people and bank pages' one implementation (see holder_list.hpp).
//
// Statements, through the HolderPages of each page: its list, add, edit and
// remove statements and the one its edit page's fingerprint is taken over;
// and for the removal guard
// R36_live_accounts_with_bank_and_person and R37_one_account_with_bank_and_person.
#include "pages/records/holder_list.hpp"

#include <optional>

#include "pages/records/edit_form.hpp"

namespace vh::pages {
namespace {

// The three posted fields that both the add and the save read, each with its byte limit and the
// label used when a value is refused.
constexpr TextField kName{"name", kShortTextBytes, "Name"};
constexpr TextField kKind{"kind", kShortTextBytes, "Kind"};
constexpr TextField kNotes{"notes", kLongTextBytes, "Notes"};

// Four header cells, matching the four cells list_row writes: name, kind, notes, and an unlabelled
// cell for the Edit and Remove actions.
constexpr std::string_view kTableHead =
    "<table><thead><tr><th>Name</th><th>Kind</th><th>Notes</th><th></th></tr></thead><tbody>";
constexpr std::string_view kRowOpen = "<tr><td class=name>";
constexpr std::string_view kCellNext = "</td><td>";
constexpr std::string_view kActsOpen = "</td><td class=acts><a class=button href=";
constexpr std::string_view kEditQuery = "/edit?id=";
constexpr std::string_view kEditButton = ">Edit</a> <form class=inline method=post action=";
constexpr std::string_view kDeleteAction = "/delete>";
constexpr std::string_view kHiddenId = "<input type=hidden name=id value=";
constexpr std::string_view kRemoveButton = "><button class=danger>Remove</button></form></td></tr>";
constexpr std::string_view kTableClose = "</tbody></table>";

constexpr std::string_view kAddCardOpen = "<h2>Add</h2><div class=card><p class=lead>";
constexpr std::string_view kAddFormOpen = "</p><form method=post action=";
constexpr std::string_view kNewAction = "/new>";
// The markup ends inside the kind input's list attribute, so add_card writes kinds_list_id
// straight after it; the same id then names the datalist, which links the input to its
// suggestions.
constexpr std::string_view kAddName = "<label>Name<input name=name required></label><label>Kind<input name=kind list=";
constexpr std::string_view kAddKindValue = " value=";
constexpr std::string_view kAddKindClose = "></label><datalist id=";
constexpr std::string_view kOptionOpen = "<option value='";
constexpr std::string_view kOptionClose = "'>";
constexpr std::string_view kAddFormClose =
    "</datalist><label>Notes<textarea name=notes rows=2 maxlength=4000></textarea></label>"
    "<button class=primary>Add</button></form></div>";

// The edit form's values sit inside single-quoted attributes, and each one is filled from a cell
// of the row that holder_edit_page found.
constexpr std::string_view kEditTitle = "Edit";
constexpr std::string_view kEditFormOpen = "<div class=card><form method=post action=";
constexpr std::string_view kEditAction = "/edit>";
constexpr std::string_view kEditName = "<label>Name<input name=name required value='";
constexpr std::string_view kEditKind = "'></label><label>Kind<input name=kind value='";
constexpr std::string_view kEditNotes = "'></label><label>Notes<textarea name=notes rows=2>";
constexpr std::string_view kEditButtons =
    "</textarea></label><button class=primary>Save</button> <a class=button href=";
constexpr std::string_view kEditFormClose = ">Cancel</a></form></div>";

constexpr std::string_view kBackOpen = "<p><a class=button href=";
constexpr std::string_view kBackClose = ">Back</a></p>";

// The list's columns (R34 and R35 alike).
constexpr uint64_t kColId = 0;
constexpr uint64_t kColName = 1;
constexpr uint64_t kColKind = 2;
constexpr uint64_t kColNotes = 3;

void heading(Page& p, std::string_view title) {
  p.html("<h2>");
  p.html(title);
  p.html("</h2>");
}

// Writes one table row from the current result. Column 0 holds the id, which is used three times.
// With path /p and id 7, the Edit button links to /p/edit?id=7 and the Remove form posts id 7 to
// /p/delete. The name is wrapped in a link to name_link followed by the id only when name_link is
// non-empty.
void list_row(Page& p, const HolderPages& h, uint64_t row) {
  const int64_t id = p.cell_int(row, kColId);
  p.html(kRowOpen);
  if (!h.name_link.empty()) {
    p.html("<a href=");
    p.html(h.name_link);
    p.integer(id);
    p.html(">");
    p.cell(row, kColName);
    p.html("</a>");
  } else {
    p.cell(row, kColName);
  }
  p.html(kCellNext);
  p.cell(row, kColKind);
  p.html(kCellNext);
  p.cell(row, kColNotes);
  p.html(kActsOpen);
  p.html(h.path);
  p.html(kEditQuery);
  p.integer(id);
  p.html(kEditButton);
  p.html(h.path);
  p.html(kDeleteAction);
  p.csrf_input();
  p.html(kHiddenId);
  p.integer(id);
  p.html(kRemoveButton);
}

// The kind input starts with kinds.front(). Because kinds is a fixed array of three, front()
// always exists, and all three kinds become datalist options.
void add_card(Page& p, const HolderPages& h) {
  p.html(kAddCardOpen);
  p.html(h.add_lead);
  p.html(kAddFormOpen);
  p.html(h.path);
  p.html(kNewAction);
  p.csrf_input();
  p.html(kAddName);
  p.html(h.kinds_list_id);
  p.html(kAddKindValue);
  p.html(h.kinds.front());
  p.html(kAddKindClose);
  p.html(h.kinds_list_id);
  p.html(">");
  for (const std::string_view kind : h.kinds) {
    p.html(kOptionOpen);
    p.html(kind);
    p.html(kOptionClose);
  }
  p.html(kAddFormClose);
}

// The removal's refusal: the record stays as it was.
Answer refusal(Page& p, const HolderPages& h, std::string_view sentence) {
  p.begin(h.title, h.nav);
  p.message(sentence);
  p.html(kBackOpen);
  p.html(h.path);
  p.html(kBackClose);
  return p.end(kStatusBadRequest);
}

}  // namespace

// Three outcomes share one page: an unreadable list, an empty list (empty_list is written as
// markup), or the table. The add card follows in every case.
Answer holder_list_page(Page& p, const HolderPages& h) {
  p.begin(h.title, h.nav);
  heading(p, h.title);
  if (!p.read(h.list)) {
    p.list_unreadable();
  } else if (p.rows() == 0) {
    p.html(h.empty_list);
  } else {
    p.html(kTableHead);
    // list_row reads no statement, so the current result and rows() stay the same for the whole
    // loop.
    for (uint64_t row = 0; row < p.rows(); ++row) list_row(p, h, row);
    p.html(kTableClose);
  }
  add_card(p, h);
  return p.end();
}

// The token is checked first and all three fields are read before any refusal. A name with no
// value is not an error: the action returns to the list without writing.
Answer holder_add(Page& p, const HolderPages& h) {
  if (!p.csrf_ok()) return p.form_expired();
  const Text name = p.form_text(kName);
  const Text kind = p.form_text(kKind);
  const Text notes = p.form_text(kNotes);
  if (p.any_field_refused()) return p.not_saved_field();
  if (name.has_value()) {
    const Written w = p.write(h.add, name, kind, notes);
    if (!w.ok) return p.write_refused();
    p.log(h.log_added, w.new_id);
  }
  return p.redirect(h.path);
}

Answer holder_edit_page(Page& p, const HolderPages& h) {
  const int64_t id = p.query_int("id");
  // Taken first: the form is written from the list's rows.
  Bytes fingerprint;
  // When fingerprint gives back an answer, that answer is sent and no form is drawn.
  if (std::optional<Answer> not_drawn = p.fingerprint(h.edited, id, fingerprint, [&] { return p.redirect(h.path); }))
    return *not_drawn;
  if (!p.read(h.list)) return p.redirect(h.path);
  // A negative result means no row has this id, for example a record removed in another tab; the
  // request then returns to the list.
  const int64_t found = last_row_with_id(p, id);
  if (found < 0) return p.redirect(h.path);
  const uint64_t row = static_cast<uint64_t>(found);

  p.begin(kEditTitle, h.nav);
  p.html(kEditFormOpen);
  p.html(h.path);
  p.html(kEditAction);
  p.csrf_input();
  p.html(kHiddenId);
  p.integer(id);
  p.html(">");
  p.fingerprint_input(fingerprint);
  p.html(kEditName);
  p.cell(row, kColName);
  p.html(kEditKind);
  p.cell(row, kColKind);
  p.html(kEditNotes);
  // The notes go through textarea_content rather than cell because they are written between
  // textarea tags, not inside an attribute.
  textarea_content(p, p.cell_text(row, kColNotes));
  p.html(kEditButtons);
  p.html(h.path);
  p.html(kEditFormClose);
  return p.end();
}

Answer holder_edit(Page& p, const HolderPages& h) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t id = p.form_int("id");
  const Text name = p.form_text(kName);
  const Text kind = p.form_text(kKind);
  const Text notes = p.form_text(kNotes);
  if (p.any_field_refused()) return p.not_saved_field();
  // Checked before the write, so a save from a stale page changes nothing.
  if (std::optional<Answer> changed = p.refuse_if_changed(h.edited, id)) return *changed;
  // An id of 0 or a name with no value skips the write and the log, and the request still returns
  // to the list.
  if (id != 0 && name.has_value()) {
    // Runs for any id, a removed record's included; a write that changed no
    // row is no failure.
    if (!p.write(h.edit, name, kind, notes, id).ok) return p.write_refused();
    p.log(h.log_edited, id);
  }
  return p.redirect(h.path);
}

Answer holder_delete(Page& p, const HolderPages& h) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t id = p.form_int("id");
  // No record has id 0, so nothing names it and nothing is removed.
  if (id == 0) return p.redirect(h.path);
  // kUnknown refuses the removal just as kFound does; only kNone lets it go ahead.
  switch (accounts_reference(p, h.guard_column, id)) {
    case Reference::kFound:
      return refusal(p, h, h.still_has_accounts);
    case Reference::kUnknown:
      return refusal(p, h, h.accounts_unreadable);
    case Reference::kNone:
      break;
  }
  // Reached only after the guard has answered kNone.
  if (!p.write(h.remove, id).ok) return p.write_refused();
  p.log(h.log_removed, id);
  return p.redirect(h.path);
}

// Every live account is looked up by its id (R37 holds the bank and person
// ids, R36 does not). R37 replaces the one result that held the accounts,
// so R36 runs again before each lookup: one R36, then one R36 and one R37
// per account examined.
Reference accounts_reference(Page& p, AccountColumn column, int64_t id) {
  // This first read only fixes how many accounts there are.
  if (!p.read(stmt::R36_live_accounts_with_bank_and_person)) return Reference::kUnknown;
  const uint64_t accounts = p.rows();
  for (uint64_t i = 0; i < accounts; ++i) {
    // The list is read again because the R37 read below replaced it. A changed row count means the
    // accounts changed between reads, so row i may no longer be the same account, and the answer
    // becomes unknown. If the match is on the second of three accounts, there are 1 + 2 + 2 = 5
    // reads.
    if (!p.read(stmt::R36_live_accounts_with_bank_and_person) || p.rows() != accounts) return Reference::kUnknown;
    const int64_t account_id = p.cell_int(i, 0);
    if (!p.read(stmt::R37_one_account_with_bank_and_person, account_id)) return Reference::kUnknown;
    // Zero rows means that account is no longer there, so it cannot name the record and the loop
    // moves on. The column is the index of 14 or 15 in R37's row.
    if (p.rows() != 0 && p.cell_int(0, static_cast<uint64_t>(column)) == id) return Reference::kFound;
  }
  return Reference::kNone;
}

}  // namespace vh::pages
