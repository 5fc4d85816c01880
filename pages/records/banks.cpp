// The Banks pages: the bank, credit union or card issuer at which an account
// is held and which advertises offers; each name leads to its bank page.
//
// Routes:
//   GET  /institutions         handle_banks_page: the live banks and the add card
//   POST /institutions/new     handle_bank_add: logs "institutions added, id "
//   GET  /institutions/edit    handle_bank_edit_page: ?id=, else back to /institutions
//   POST /institutions/edit    handle_bank_edit: logs "institutions edited, id "
//   POST /institutions/delete  handle_bank_delete: refused while a live account is
//                              held at the bank; logs "institutions removed, id "
// Statements:
//   R35_bank_list, W54_add_a_bank, W55_edit_a_bank, W56_remove_a_bank,
//   R84_a_bank_as_its_edit_page_saves_it (the edit page's fingerprint);
//   the removal guard's R36 and R37 (holder_list.cpp)
#include "pages/records/holder_list.hpp"

namespace vh::pages {
namespace {

constexpr std::string_view kTitle = "Banks";
constexpr std::string_view kEmpty = "<p class=none>No banks yet.</p>";
constexpr std::string_view kAddLead = "The bank or issuer. Eligibility rules hang off these.";
constexpr std::string_view kStillHasAccounts = "That bank still has accounts. Remove or move them first.";
constexpr std::string_view kAccountsUnreadable =
    "The accounts of that bank could not be checked, so the bank was not removed.";

constexpr HolderPages kBanks{
    .path = "/institutions",
    .list = stmt::R35_bank_list,
    .add = stmt::W54_add_a_bank,
    .edit = stmt::W55_edit_a_bank,
    .remove = stmt::W56_remove_a_bank,
    .edited = {stmt::R84_a_bank_as_its_edit_page_saves_it, "/institutions/edit?id=",
               {"Bank not saved", "bank", Nav::kBanks}},
    .nav = Nav::kBanks,
    .title = kTitle,
    .name_link = "/institution?id=",
    .empty_list = kEmpty,
    .add_lead = kAddLead,
    .kinds_list_id = "institutionskinds",
    .kinds = {"bank", "credit union", "issuer"},
    .log_added = "institutions added, id ",
    .log_edited = "institutions edited, id ",
    .log_removed = "institutions removed, id ",
    .guard_column = AccountColumn::kInstitutionId,
    .still_has_accounts = kStillHasAccounts,
    .accounts_unreadable = kAccountsUnreadable,
};

}  // namespace

Answer handle_banks_page(Page& p) { return holder_list_page(p, kBanks); }
Answer handle_bank_add(Page& p) { return holder_add(p, kBanks); }
Answer handle_bank_edit_page(Page& p) { return holder_edit_page(p, kBanks); }
Answer handle_bank_edit(Page& p) { return holder_edit(p, kBanks); }
Answer handle_bank_delete(Page& p) { return holder_delete(p, kBanks); }

}  // namespace vh::pages
