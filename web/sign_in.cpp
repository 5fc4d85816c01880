#include "web/sign_in.hpp"

#include "service/contract/places.hpp"
#include "service/contract/service_calls.hpp"

namespace vh::web {
namespace {

constexpr TextField kName{"name", kLoginNameBytes, "Name"};
constexpr TextField kPassword{"password", kPasswordBytes, "Password"};
// The shortest password setup accepts, in bytes after decoding.
constexpr uint64_t kPasswordBytesMin = 12;

constexpr std::string_view kLoginTitle = "Sign in";
constexpr std::string_view kLoginForm =
    "<label for=name>Name<input id=name name=name autocomplete=username required autofocus></label>"
    "<label for=password>Password<input id=password name=password type=password "
    "autocomplete=current-password required></label><button class=primary>Sign in</button></form></div>";
constexpr std::string_view kSetupTitle = "Create your login";
constexpr std::string_view kSetupLead =
    "<p class=lead>This is the only login Varnholt will have. It protects your saved bank passwords, so make it "
    "long. Forgot it later? Close Varnholt and double-click Reset-password.cmd in your Varnholt folder. Your data "
    "stays.</p>";
constexpr std::string_view kSetupForm =
    "<label for=name>Name<input id=name name=name autocomplete=username required autofocus></label>"
    "<label for=password>Password (12 characters or more)<input id=password name=password type=password "
    "autocomplete=new-password minlength=12 required></label><button class=primary>Create the login</button>"
    "</form></div>";

constexpr std::string_view kStaleForm = "That form had gone stale. Reload and try again.";
constexpr std::string_view kSetupIncomplete = "A name, and a password of at least 12 characters.";
constexpr std::string_view kSetupRefused = "That name didn't work. Try a different name.";
constexpr std::string_view kLoginIncomplete = "A name and a password, please.";
constexpr std::string_view kLoginMismatch = "That name and password do not match.";
constexpr std::string_view kSignInNotKept =
    "The name and password were right, but the sign-in could not be kept: the database refused it. Try again.";
constexpr std::string_view kSetupNotSignedIn =
    "Your login was created, but the sign-in could not be kept: the database refused it. Sign in with the name "
    "and password you just chose.";

constexpr std::string_view kLogSetup = "setup: created user ";
constexpr std::string_view kLogThrottled = "login: throttled";
constexpr std::string_view kLogFailed = "login: failed";
constexpr std::string_view kLogSignedIn = "login: signed in user ";

// A PasswordHashText that belongs to no user: a sign-in by a name without a
// login is checked against it, so that it costs what a wrong password costs.
// Made once from random bytes that were never kept, so no password matches it.
constexpr std::string_view kDecoyHash =
    "$pbkdf2-sha256$600000$IkuvuUiKGAlJOOLfGapU3A==$RVnrAwmq3EfCjpKHK3gYgi5wRLeZTvreIC7YDcAKVUk=";
static_assert(kDecoyHash.size() == 91);

constexpr std::string_view kSignedInHome = "/dashboard";
constexpr std::string_view kLoginPath = "/login";

// The typed name's throttle key (its SHA-256 in hex, in the session hash
// text place), ready to bind.
Bytes throttle_key(Page& p, const Text& name) {
  sha256_hex_of(p.memory(), name.bytes());
  return session_hash_text();
}

bool password_matches(Page& p, const Text& password, Bytes stored) {
  return verify_password(p.memory(), password.address, password.length, stored.address, stored.length) == 1;
}

// The id of the login the name and password sign in, or 0. Runs exactly one
// password check, against the decoy when the name has no login (or the
// lookup failed), so an unknown name costs what a wrong password costs.
int64_t signed_in_user(Page& p, const Text& name, const Text& password) {
  int64_t id = 0;
  if (p.read(stmt::R59_user_by_name, name) && p.rows() > 0) id = p.cell_int(0, 0);
  if (id == 0) {
    static_cast<void>(password_matches(p, password, arena_copy(p.memory(), kDecoyHash)));
    return 0;
  }
  return password_matches(p, password, p.cell_text(0, 1)) ? id : 0;
}

}  // namespace

Answer page_login(Page& p, std::string_view message, int64_t status) {
  p.begin(kLoginTitle, Nav::kNone);
  p.message(message);
  p.html("<div class=card><form method=post action=/login>");
  p.csrf_input();
  p.html(kLoginForm);
  return p.end(status);
}

Answer page_setup(Page& p, std::string_view message, int64_t status) {
  p.begin(kSetupTitle, Nav::kNone);
  p.message(message);
  p.html(kSetupLead);
  p.html("<div class=card><form method=post action=/setup>");
  p.csrf_input();
  p.html(kSetupForm);
  return p.end(status);
}

int64_t user_count(Page& p) {
  if (!p.read(stmt::R58_user_count) || p.rows() == 0) return -1;
  return p.cell_int(0, 0);
}

// A login exists, or the count failed: setup is over.
Answer handle_setup_get(Page& p) {
  if (user_count(p) != 0) return p.redirect(kLoginPath);
  return page_setup(p, {}, kStatusOk);
}

Answer handle_setup_post(Page& p) {
  if (!p.csrf_ok()) return page_setup(p, kStaleForm, kStatusForbidden);
  if (user_count(p) != 0) return p.redirect(kLoginPath);
  const Text name = p.form_text(kName);
  const Text password = p.form_text(kPassword);
  if (name.empty() || password.length < kPasswordBytesMin) return page_setup(p, kSetupIncomplete, kStatusBadRequest);
  const Memory& m = p.memory();
  const uint64_t hash = arena_take(m, contract::kServiceCalls.crypto_reply.size);
  const int64_t hash_length = hash_password(m, password.address, password.length, hash);
  const Written w = p.write(stmt::W95_the_one_login, name, Bytes{hash, static_cast<uint64_t>(hash_length)});
  if (!w.ok) return page_setup(p, kSetupRefused, kStatusServerError);
  p.log(kLogSetup, w.new_id);
  // The login stands; without its session the browser signs in with it next.
  if (session_start(m, w.new_id) != 1) return page_login(p, kSetupNotSignedIn, kStatusServerError);
  return p.redirect(kSignedInHome);
}

Answer handle_login_post(Page& p) {
  if (!p.csrf_ok()) return page_login(p, kStaleForm, kStatusForbidden);
  const Text name = p.form_text(kName);
  const Text password = p.form_text(kPassword);
  if (name.empty() || password.empty()) return page_login(p, kLoginIncomplete, kStatusBadRequest);
  if (sign_in_throttled(p, name)) {
    p.log(kLogThrottled);
    return page_login(p, kSignInThrottledMessage, kStatusTooManyRequests);
  }
  const int64_t id = signed_in_user(p, name, password);
  if (id == 0) {
    record_sign_in_failure(p, name);
    p.log(kLogFailed);
    return page_login(p, kLoginMismatch, kStatusUnauthorized);
  }
  clear_sign_in_failures(p, name);
  // Signed in only once the session row stands: without it the browser would
  // be sent on to the dashboard and back to this page without a word.
  if (session_start(p.memory(), id) != 1) return page_login(p, kSignInNotKept, kStatusServerError);
  p.log(kLogSignedIn, id);
  return p.redirect(kSignedInHome);
}

// Public: a browser without a session gets the same answer.
Answer handle_logout_post(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const Memory& m = p.memory();
  Bytes sid;
  if (cookie_get(m, "sid", &sid) == 1 && is_hex64(m, sid) == 1) {
    sha256_hex_of(m, sid);
    static_cast<void>(p.write(stmt::W98_sign_out, session_hash_text()));
  }
  set_cookie(m, "sid", Bytes{}, 0);
  return p.redirect(kLoginPath);
}

bool sign_in_throttled(Page& p, const Text& name) {
  if (!p.read(stmt::R61_recent_failed_sign_ins, throttle_key(p, name)) || p.rows() == 0) return false;
  return p.cell_int(0, 0) >= kSignInFailuresMax;
}

void record_sign_in_failure(Page& p, const Text& name) {
  static_cast<void>(p.write(stmt::W100_a_failed_sign_in, throttle_key(p, name)));
}

void clear_sign_in_failures(Page& p, const Text& name) {
  static_cast<void>(p.write(stmt::W101_forget_failed_sign_ins_after_a_good_one, throttle_key(p, name)));
}

}  // namespace vh::web
