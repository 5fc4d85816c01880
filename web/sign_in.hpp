// Sign-in, setup and sign-out: the one login, created once, the sign-in with
// its per-name throttle, and sign-out. The router's public rows call these.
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
