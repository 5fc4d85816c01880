// Cookies, sessions and CSRF tokens: the request-level identity and form
// protection, and the two checks of the request's own origin.
//
// The "sid" cookie carries a SessionToken (32 random bytes as lower-case
// hex), stored in the database only as its SHA-256 in hex; a session lasts 7
// days from sign-in and is never extended. The "csrf" cookie carries the
// CsrfToken, which every form repeats in its hidden field "csrf" (double
// submit, not tied to the session). A form post whose Origin header names
// another origin than the program's own fails the check like a stale field:
// cookies on 127.0.0.1 are shared by every local port, so another local
// service could otherwise post a form with a planted "csrf" cookie.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/memory.hpp"
#include "web/request.hpp"

namespace vh::web {

// A session lasts this long, and so does the "csrf" cookie.
inline constexpr int64_t kSessionSeconds = 604'800;

// 1 when the request's first Cookie header holds that cookie (names compare
// exactly); its value is then in the request state and in *value.
int64_t cookie_get(const Memory& m, std::string_view name, Bytes* value = nullptr);
// Adds one Set-Cookie line: name=value; Path=/; Max-Age=seconds (only when 0
// or more); Secure; HttpOnly; SameSite=Lax. Every step of the building is
// checked; a failed one sets the overflow flag and answers 0, else the
// cookie text's length.
int64_t set_cookie(const Memory& m, std::string_view name, Bytes value, int64_t max_age_seconds);
// 1 when the text is exactly 64 lower-case hex digits.
int64_t is_hex64(const Memory& m, Bytes text);
// SHA-256 of the bytes as 64 lower-case hex characters in the session hash
// text place; answers 64.
int64_t sha256_hex_of(const Memory& m, Bytes bytes);
Bytes session_hash_text();

// The signed-in user id from the "sid" cookie (0 for nobody), also kept in
// the request state.
int64_t session_user(const Memory& m);
// A new session for the user: its row, then its "sid" cookie. 1 when the row
// was written, 0 (and no cookie) when the write failed.
int64_t session_start(const Memory& m, int64_t user_id);
// Keeps the token of a well-formed "csrf" cookie or makes a new one; answers
// the new-csrf flag.
int64_t csrf_ensure(const Memory& m);
Bytes csrf_token();
bool csrf_is_new(const Memory& m);
// The hidden "csrf" field of a form.
void html_csrf_input(const Memory& m);
// 1 when the request's origin is the program's own and the form's "csrf"
// field equals the CsrfToken; compared without early exit.
int64_t csrf_ok(const Memory& m);
// The 403 page "That form has expired".
int64_t page_form_expired(const Memory& m);

// True when the request has no Origin header or exactly one naming the
// program's own origin: "https://127.0.0.1:" or "https://localhost:" and its port.
bool origin_is_own(const Memory& m);
// True when the request's one Host header names 127.0.0.1 or localhost (any
// letter case), bare or with the program's port; an HTTP/1.0 request may have none.
bool host_is_own(const Memory& m);

}  // namespace vh::web
