// The route table as data: one row per signed-in route, method and exact path
// (the query split off) and the handler of the page file that answers it, in
// the order the router tries them; the first match wins. Every handler is
// declared here, next to its row, and defined in its page's file.
//
// The public rows (GET "/", GET and POST "/login", GET and POST "/setup",
// POST "/logout") and the sign-in wall come before these in the router; a
// request no row matches gets the "Not found" page.
#include "pages/routes.hpp"

namespace vh::pages {

// The accounts list, the opening form and action, and the account page.
Answer handle_accounts_page(Page& p);
Answer handle_account_new_page(Page& p);
Answer handle_account_create(Page& p);
Answer handle_account_page(Page& p);

// An account's offers, requirements, direct deposits and ledger entries, from
// its account page.
Answer handle_account_offer_add(Page& p);
Answer handle_offer_posted(Page& p);
Answer handle_account_offer_delete(Page& p);
Answer handle_requirement_add(Page& p);
Answer handle_requirement_done(Page& p);
Answer handle_requirement_reopen(Page& p);
Answer handle_requirement_delete(Page& p);
Answer handle_direct_deposit_add(Page& p);
Answer handle_direct_deposit_off(Page& p);
Answer handle_direct_deposit_delete(Page& p);
Answer handle_ledger_entry_add(Page& p);
Answer handle_ledger_entry_delete(Page& p);
Answer handle_account_offer_edit_page(Page& p);
Answer handle_account_offer_edit(Page& p);
Answer handle_requirement_edit_page(Page& p);
Answer handle_requirement_edit(Page& p);
Answer handle_direct_deposit_edit_page(Page& p);
Answer handle_direct_deposit_edit(Page& p);

const RouteTable kRoutes = {
    {kGet, "/accounts", &handle_accounts_page},
    {kGet, "/accounts/new", &handle_account_new_page},
    {kPost, "/accounts/new", &handle_account_create},
    {kGet, "/account", &handle_account_page},
    {kPost, "/offer/new", &handle_account_offer_add},
    {kPost, "/offer/posted", &handle_offer_posted},
    {kPost, "/offer/delete", &handle_account_offer_delete},
    {kPost, "/req/new", &handle_requirement_add},
    {kPost, "/req/done", &handle_requirement_done},
    {kPost, "/req/reopen", &handle_requirement_reopen},
    {kPost, "/req/delete", &handle_requirement_delete},
    {kPost, "/dd/new", &handle_direct_deposit_add},
    {kPost, "/dd/off", &handle_direct_deposit_off},
    {kPost, "/dd/delete", &handle_direct_deposit_delete},
    {kPost, "/tx/new", &handle_ledger_entry_add},
    {kPost, "/tx/delete", &handle_ledger_entry_delete},
    {kGet, "/offer/edit", &handle_account_offer_edit_page},
    {kPost, "/offer/edit", &handle_account_offer_edit},
    {kGet, "/req/edit", &handle_requirement_edit_page},
    {kPost, "/req/edit", &handle_requirement_edit},
    {kGet, "/dd/edit", &handle_direct_deposit_edit_page},
    {kPost, "/dd/edit", &handle_direct_deposit_edit},
};

}  // namespace vh::pages
