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

// The dashboard (pages/reports/dashboard.cpp).
Answer handle_dashboard(Page& p);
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
// Settings (pages/reports/settings.cpp).
Answer handle_settings_page(Page& p);
Answer handle_settings_save(Page& p);
// The reminder queue's actions (pages/reports/reminder_queue.cpp).
Answer handle_reminders_fill(Page& p);
Answer handle_reminder_dismiss(Page& p);
// Sending (pages/reports/sending.cpp).
Answer handle_sending_page(Page& p);
// The reminder switches (pages/reports/reminder_switches.cpp).
Answer handle_nudge(Page& p);
// Reminders (pages/reports/reminders.cpp).
Answer handle_reminders_page(Page& p);

const RouteTable kRoutes = {
    {kGet, "/dashboard", &handle_dashboard},
    {kPost, "/account/close", &handle_account_close},
    {kPost, "/account/delete", &handle_account_delete},
    {kGet, "/account/edit", &handle_account_edit_page},
    {kPost, "/account/edit", &handle_account_edit},
    {kPost, "/cred/new", &handle_credential_add},
    {kPost, "/cred/delete", &handle_credential_delete},
    {kGet, "/settings", &handle_settings_page},
    {kPost, "/settings", &handle_settings_save},
    {kPost, "/reminders/fill", &handle_reminders_fill},
    {kPost, "/reminder/dismiss", &handle_reminder_dismiss},
    {kGet, "/cred/edit", &handle_credential_edit_page},
    {kPost, "/cred/edit", &handle_credential_edit},
    {kGet, "/sender", &handle_sending_page},
    {kPost, "/nudge", &handle_nudge},
    {kGet, "/reminders", &handle_reminders_page},
};

}  // namespace vh::pages
