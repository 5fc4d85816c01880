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

// The bank page and its eligibility rules (pages/reports/bank.cpp).
Answer handle_bank_page(Page& p);
Answer handle_rule_add(Page& p);
Answer handle_rule_delete(Page& p);
// History (pages/reports/history.cpp).
Answer handle_history_page(Page& p);
// Requirement and eligibility types (pages/reports/types.cpp).
Answer handle_types_page(Page& p);
Answer handle_req_type_add(Page& p);
Answer handle_req_type_edit_page(Page& p);
Answer handle_req_type_edit(Page& p);
Answer handle_req_type_delete(Page& p);
Answer handle_elig_type_add(Page& p);
Answer handle_elig_type_delete(Page& p);
// Password change (pages/reports/password.cpp).
Answer handle_password_change(Page& p);
Answer handle_password_page(Page& p);
// Cards (pages/reports/cards.cpp).
Answer handle_cards_page(Page& p);

const RouteTable kRoutes = {
    {kGet, "/institution", &handle_bank_page},
    {kPost, "/rule/new", &handle_rule_add},
    {kPost, "/rule/delete", &handle_rule_delete},
    {kGet, "/history", &handle_history_page},
    {kGet, "/types", &handle_types_page},
    {kPost, "/types/req/new", &handle_req_type_add},
    {kGet, "/types/req/edit", &handle_req_type_edit_page},
    {kPost, "/types/req/edit", &handle_req_type_edit},
    {kPost, "/types/req/delete", &handle_req_type_delete},
    {kPost, "/types/elig/new", &handle_elig_type_add},
    {kPost, "/types/elig/delete", &handle_elig_type_delete},
    {kPost, "/password", &handle_password_change},
    {kGet, "/password", &handle_password_page},
    {kGet, "/cards", &handle_cards_page},
};

}  // namespace vh::pages
