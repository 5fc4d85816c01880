// The pages that keep the records an account is held under: the people who
// hold accounts and the banks that hold them. Both are built the same way,
// five routes each (the list with its add card, the add action, the edit
// page, the save action and the removal), and differ only in the data of a
// HolderPages: each page file fills one with its statements and texts.
//
// The edit page carries the fingerprint of the record's name, kind and notes,
// and a save from a page loaded before another tab changed them writes
// nothing and says so.
//
// A removal is refused while a live account still names the record, and
// also when that cannot be told (the accounts cannot be read), so a record
// in use is never removed on a guess.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "web/page.hpp"

namespace vh::pages {

// Where a holder is named in a row of R37 (one account with bank and person).
enum class AccountColumn : uint64_t {
  kInstitutionId = 14,
  kEntityId = 15,
};

// Everything in which the people pages and the bank pages differ.
struct HolderPages {
  // The list's path; the actions are its path and "/new", "/edit", "/delete".
  std::string_view path;
  // The live records (id, name, kind, notes, by name) and the three writes:
  // add (name, kind, notes), edit (name, kind, notes, id) and remove (id).
  CheckedRead<0> list;
  CheckedWrite<3> add;
  CheckedWrite<4> edit;
  CheckedWrite<1> remove;
  // The record as the edit page saves it (name, kind, notes), for the
  // fingerprint it carries, and the words of the save's refusal once the
  // record was changed elsewhere.
  EditedRecord edited;
  Nav nav;
  // The list's title and heading, and the title of the removal's refusal.
  std::string_view title;
  // Empty, or the link the name cell leads to, followed by the record's id.
  std::string_view name_link;
  // The list's text when it has no rows.
  std::string_view empty_list;
  // The add card's lead paragraph (markup).
  std::string_view add_lead;
  // The add form's suggestions for the kind and their list's id; the kind
  // input starts at the first.
  std::string_view kinds_list_id;
  std::array<std::string_view, 3> kinds;
  std::string_view log_added;
  std::string_view log_edited;
  std::string_view log_removed;
  // The account column that names such a record.
  AccountColumn guard_column;
  // The refusal's sentence while a live account names the record, and when
  // the accounts could not be read to tell.
  std::string_view still_has_accounts;
  std::string_view accounts_unreadable;
};

// The five handlers, for the pages of h.
Answer holder_list_page(Page& p, const HolderPages& h);
Answer holder_add(Page& p, const HolderPages& h);
Answer holder_edit_page(Page& p, const HolderPages& h);
Answer holder_edit(Page& p, const HolderPages& h);
Answer holder_delete(Page& p, const HolderPages& h);

// Whether some live account names id in the column.
enum class Reference : uint8_t {
  kNone,
  kFound,
  // The accounts or one of them could not be read: nobody can tell.
  kUnknown,
};
// Replaces the current result.
Reference accounts_reference(Page& p, AccountColumn column, int64_t id);

}  // namespace vh::pages
