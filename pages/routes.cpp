// The route table as data: one row per signed-in route, method and exact path
// (the query split off) and the handler of the page file that answers it, in
// the order the router tries them; the first match wins. Every handler is
// declared here under the page file that defines it.
//
// The public rows (GET "/", GET and POST "/login", GET and POST "/setup",
// POST "/logout") and the sign-in wall come before these in the router; a
// request no row matches gets the "Not found" page.
#include "pages/routes.hpp"

namespace vh::pages {

// pages/reports/dashboard.cpp
Answer handle_dashboard(Page& p);

// pages/records/people.cpp
Answer handle_people_page(Page& p);
Answer handle_person_add(Page& p);
Answer handle_person_edit_page(Page& p);
Answer handle_person_edit(Page& p);
Answer handle_person_delete(Page& p);

// pages/records/banks.cpp
Answer handle_banks_page(Page& p);
Answer handle_bank_add(Page& p);
Answer handle_bank_edit_page(Page& p);
Answer handle_bank_edit(Page& p);
Answer handle_bank_delete(Page& p);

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

// pages/records/account_offers.cpp
Answer handle_account_offer_add(Page& p);
Answer handle_offer_posted(Page& p);
Answer handle_account_offer_delete(Page& p);
Answer handle_account_offer_edit_page(Page& p);
Answer handle_account_offer_edit(Page& p);

// pages/records/requirements.cpp
Answer handle_requirement_add(Page& p);
Answer handle_requirement_done(Page& p);
Answer handle_requirement_reopen(Page& p);
Answer handle_requirement_delete(Page& p);
Answer handle_requirement_edit_page(Page& p);
Answer handle_requirement_edit(Page& p);

// pages/records/direct_deposits.cpp
Answer handle_direct_deposit_add(Page& p);
Answer handle_direct_deposit_off(Page& p);
Answer handle_direct_deposit_delete(Page& p);
Answer handle_direct_deposit_edit_page(Page& p);
Answer handle_direct_deposit_edit(Page& p);

// pages/records/ledger.cpp
Answer handle_ledger_entry_add(Page& p);
Answer handle_ledger_entry_delete(Page& p);

// pages/reports/bank.cpp
Answer handle_bank_page(Page& p);
Answer handle_rule_add(Page& p);
Answer handle_rule_delete(Page& p);

// pages/reports/eligibility.cpp
Answer handle_eligibility_page(Page& p);

// pages/records/offers.cpp
Answer handle_offers_page(Page& p);
Answer handle_offer_add(Page& p);
Answer handle_offer_delete(Page& p);

// pages/records/offer_edit.cpp
Answer handle_offer_edit_page(Page& p);
Answer handle_offer_edit(Page& p);

// pages/records/documents.cpp
Answer handle_document_add(Page& p);
Answer handle_document_download(Page& p);
Answer handle_document_delete(Page& p);
Answer handle_disclosure_add(Page& p);
Answer handle_disclosure_delete(Page& p);

// pages/reports/history.cpp
Answer handle_history_page(Page& p);

// pages/reports/settings.cpp
Answer handle_settings_page(Page& p);
Answer handle_settings_save(Page& p);

// pages/reports/reminder_queue.cpp
Answer handle_reminders_fill(Page& p);
Answer handle_reminder_dismiss(Page& p);

// pages/reports/types.cpp
Answer handle_types_page(Page& p);
Answer handle_req_type_add(Page& p);
Answer handle_req_type_edit_page(Page& p);
Answer handle_req_type_edit(Page& p);
Answer handle_req_type_delete(Page& p);
Answer handle_elig_type_add(Page& p);
Answer handle_elig_type_delete(Page& p);

// pages/reports/password.cpp
Answer handle_password_change(Page& p);
Answer handle_password_page(Page& p);

// pages/reports/cards.cpp
Answer handle_cards_page(Page& p);

// pages/reports/sending.cpp
Answer handle_sending_page(Page& p);

// pages/reports/reminder_switches.cpp
Answer handle_nudge(Page& p);

// pages/reports/reminders.cpp
Answer handle_reminders_page(Page& p);

const RouteTable kRoutes = {
    {kGet, "/dashboard", &handle_dashboard},
    {kGet, "/entities", &handle_people_page},
    {kPost, "/entities/new", &handle_person_add},
    {kGet, "/entities/edit", &handle_person_edit_page},
    {kPost, "/entities/edit", &handle_person_edit},
    {kPost, "/entities/delete", &handle_person_delete},
    {kGet, "/institutions", &handle_banks_page},
    {kPost, "/institutions/new", &handle_bank_add},
    {kGet, "/institutions/edit", &handle_bank_edit_page},
    {kPost, "/institutions/edit", &handle_bank_edit},
    {kPost, "/institutions/delete", &handle_bank_delete},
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
    {kGet, "/institution", &handle_bank_page},
    {kPost, "/rule/new", &handle_rule_add},
    {kPost, "/rule/delete", &handle_rule_delete},
    {kGet, "/eligibility", &handle_eligibility_page},
    {kGet, "/offers", &handle_offers_page},
    {kPost, "/offers/new", &handle_offer_add},
    {kPost, "/offers/delete", &handle_offer_delete},
    {kGet, "/offers/edit", &handle_offer_edit_page},
    {kPost, "/offers/edit", &handle_offer_edit},
    {kPost, "/doc/new", &handle_document_add},
    {kGet, "/doc", &handle_document_download},
    {kPost, "/doc/delete", &handle_document_delete},
    {kPost, "/offers/doc/new", &handle_disclosure_add},
    {kPost, "/offers/doc/delete", &handle_disclosure_delete},
    {kGet, "/history", &handle_history_page},
    {kGet, "/settings", &handle_settings_page},
    {kPost, "/settings", &handle_settings_save},
    {kPost, "/reminders/fill", &handle_reminders_fill},
    {kPost, "/reminder/dismiss", &handle_reminder_dismiss},
    {kGet, "/cred/edit", &handle_credential_edit_page},
    {kPost, "/cred/edit", &handle_credential_edit},
    {kGet, "/offer/edit", &handle_account_offer_edit_page},
    {kPost, "/offer/edit", &handle_account_offer_edit},
    {kGet, "/req/edit", &handle_requirement_edit_page},
    {kPost, "/req/edit", &handle_requirement_edit},
    {kGet, "/dd/edit", &handle_direct_deposit_edit_page},
    {kPost, "/dd/edit", &handle_direct_deposit_edit},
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
    {kGet, "/sender", &handle_sending_page},
    {kPost, "/nudge", &handle_nudge},
    {kGet, "/reminders", &handle_reminders_page},
};

}  // namespace vh::pages
