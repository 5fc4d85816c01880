// Sign-in, setup and sign-out: the one login, created once, the sign-in with
// its per-name throttle, and sign-out. The router's public rows call these.
//
// Routes: GET "/login" (the router, through user_count and page_login),
// POST "/login", GET "/setup", POST "/setup", POST "/logout".
// Statements: R58 user count, R59 user by name, R61 recent failed sign-ins,
// W95 the one login, W98 sign out, W100 a failed sign-in, W101 forget failed
// sign-ins after a good one (and R60/W97 through the session calls). The
// throttle's functions (web/sign_in_throttle.hpp, reached through the page
// view) are defined with these.
#pragma once

#include <cstdint>
#include <string_view>

#include "web/page.hpp"

namespace vh::web {

// The sign-in page and the page that creates the login, with a message
// (nothing when empty) and a status.
Answer page_login(Page& p, std::string_view message, int64_t status);
Answer page_setup(Page& p, std::string_view message, int64_t status);
// The number of users rows, or -1 when it could not be read.
int64_t user_count(Page& p);
// GET "/setup", POST "/setup", POST "/login" and POST "/logout".
Answer handle_setup_get(Page& p);
Answer handle_setup_post(Page& p);
Answer handle_login_post(Page& p);
Answer handle_logout_post(Page& p);

}  // namespace vh::web
