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

// pages/records/accounts.cpp
Answer handle_accounts_page(Page& p);
// pages/records/account_open.cpp
Answer handle_account_new_page(Page& p);
Answer handle_account_create(Page& p);
// pages/records/account.cpp
Answer handle_account_page(Page& p);
// pages/records/account_edit.cpp
Answer handle_account_close(Page& p);
Answer handle_account_delete(Page& p);
Answer handle_account_edit_page(Page& p);
Answer handle_account_edit(Page& p);
// pages/records/credentials.cpp
Answer handle_credential_add(Page& p);
Answer handle_credential_delete(Page& p);
Answer handle_credential_edit_page(Page& p);
Answer handle_credential_edit(Page& p);

const RouteTable kRoutes = {
    {kGet, "/accounts", &handle_accounts_page},
    {kGet, "/accounts/new", &handle_account_new_page},
    {kPost, "/accounts/new", &handle_account_create},
    {kGet, "/account", &handle_account_page},
    {kPost, "/account/close", &handle_account_close},
    {kPost, "/account/delete", &handle_account_delete},
    {kGet, "/account/edit", &handle_account_edit_page},
    {kPost, "/account/edit", &handle_account_edit},
    {kPost, "/cred/new", &handle_credential_add},
    {kPost, "/cred/delete", &handle_credential_delete},
    {kGet, "/cred/edit", &handle_credential_edit_page},
    {kPost, "/cred/edit", &handle_credential_edit},
};

}  // namespace vh::pages
