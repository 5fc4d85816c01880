// Sign-in, setup and sign-out: the one login, created once, the sign-in with
// its per-name throttle, and sign-out. The router's public rows call these.
//
// Routes: GET "/login" (the router, through user_count and page_login),
// POST "/login", GET "/setup", POST "/setup", POST "/logout".
// Statements: R58 user count, R59 user by name, R61 recent failed sign-ins,
// W95 the one login, W98 sign out, W100 a failed sign-in, W101 forget failed
// sign-ins after a good one (and R60/W97 through the session calls).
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

// ---- The sign-in throttle ---------------------------------------------------
// Every check of the login's password by a name typed into a form goes
// through it. A failed check records the typed name; once that name has
// kSignInFailuresMax failures younger than 15 minutes, its next tries are
// refused before their password is looked at, until the oldest of them is 15
// minutes old. A good check clears the name's failures. The name is kept only
// as the SHA-256 of its typed bytes in lower-case hex: people type their
// password into the name field, and the rows are only compared for equality.
inline constexpr int64_t kSignInFailuresMax = 5;
// True when the typed name has kSignInFailuresMax or more recent failures; a
// count that cannot be read counts as none.
bool sign_in_throttled(Page& p, Bytes name);
// One more failure of the typed name, now; the write is not looked at.
void record_sign_in_failure(Page& p, Bytes name);
// Forgets every failure of the typed name; the write is not looked at.
void clear_sign_in_failures(Page& p, Bytes name);

}  // namespace vh::web
