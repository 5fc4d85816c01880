// The People pages: whoever holds an account (a person, a spouse, a company,
// a trust). A person is a record, not a login.
//
// Routes:
//   GET  /entities         handle_people_page: the live people and the add card
//   POST /entities/new     handle_person_add: logs "entities added, id "
//   GET  /entities/edit    handle_person_edit_page: ?id=, else back to /entities
//   POST /entities/edit    handle_person_edit: logs "entities edited, id "
//   POST /entities/delete  handle_person_delete: refused while a live account is
//                          held by the person; logs "entities removed, id "
// Statements:
//   R34_people_list, W51_add_a_person, W52_edit_a_person, W53_remove_a_person,
//   R83_a_person_as_its_edit_page_saves_it (the edit page's fingerprint);
//   the removal guard's R36 and R37 (holder_list.cpp)
#include "pages/records/holder_list.hpp"

namespace vh::pages {
namespace {

constexpr std::string_view kTitle = "People";
constexpr std::string_view kEmpty = "<p class=none>Nobody yet.</p>";
constexpr std::string_view kAddLead =
    "You, a spouse, a company &mdash; whoever holds an account. An entity is not a login; there is one login.";
constexpr std::string_view kStillHasAccounts = "That person still has accounts. Remove or move them first.";
constexpr std::string_view kAccountsUnreadable =
    "The accounts of that person could not be checked, so the person was not removed.";

constexpr HolderPages kPeople{
    .path = "/entities",
    .list = stmt::R34_people_list,
    .add = stmt::W51_add_a_person,
    .edit = stmt::W52_edit_a_person,
    .remove = stmt::W53_remove_a_person,
    .edited = {stmt::R83_a_person_as_its_edit_page_saves_it, "/entities/edit?id=",
               {"Person not saved", "person", Nav::kPeople}},
    .nav = Nav::kPeople,
    .title = kTitle,
    .name_link = "",
    .empty_list = kEmpty,
    .add_lead = kAddLead,
    .kinds_list_id = "entitieskinds",
    .kinds = {"person", "company", "trust"},
    .log_added = "entities added, id ",
    .log_edited = "entities edited, id ",
    .log_removed = "entities removed, id ",
    .guard_column = AccountColumn::kEntityId,
    .still_has_accounts = kStillHasAccounts,
    .accounts_unreadable = kAccountsUnreadable,
};

}  // namespace

Answer handle_people_page(Page& p) { return holder_list_page(p, kPeople); }
Answer handle_person_add(Page& p) { return holder_add(p, kPeople); }
Answer handle_person_edit_page(Page& p) { return holder_edit_page(p, kPeople); }
Answer handle_person_edit(Page& p) { return holder_edit(p, kPeople); }
Answer handle_person_delete(Page& p) { return holder_delete(p, kPeople); }

}  // namespace vh::pages
