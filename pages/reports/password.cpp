// The Password page: the signed-in user changes the password of the one
// login. The current password is checked through the sign-in throttle, so a
// borrowed session cannot guess it without limit; the new one is hashed by
// the crypto service and replaces the stored hash. Every session stays as it
// is. A change the database refuses is never reported as made: the old
// password stays in force and the page says so.
//
// Routes:
//   GET  /password  handle_password_page
//   POST /password  handle_password_change
// Statements:
//   R59_user_by_name      id and password hash of the typed name
//   W96_new_password_hash
//   and the throttle's own (recent failures of the typed name, one more
//   failure, the failures forgotten)
#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr TextField kName{"name", kLoginNameBytes, "Name"};
constexpr TextField kCurrent{"current", kPasswordBytes, "Current password"};
constexpr TextField kFresh{"fresh", kShortTextBytes, "New password"};
constexpr TextField kAgain{"again", kShortTextBytes, "New password again"};
// The shortest new password, in bytes after decoding.
constexpr uint64_t kPasswordBytesMin = 12;

constexpr std::string_view kTitle = "Password";
constexpr std::string_view kFormOpen =
    "<div class=card><p class=lead>Change the password you use to log in to Varnholt.</p>"
    "<form method=post action=/password>";
constexpr std::string_view kFormFields =
    "<label>Name<input name=name autocomplete=username required></label><label>Current password<input "
    "name=current type=password autocomplete=current-password required></label><label>New password (12 "
    "characters or more)<input name=fresh type=password autocomplete=new-password minlength=12 required></label>"
    "<label>New password again<input name=again type=password autocomplete=new-password minlength=12 required>"
    "</label><button class=primary>Change it</button></form></div>";

constexpr std::string_view kStale = "That form had gone stale. Reload and try again.";
constexpr std::string_view kTooShort = "The new password must be at least 12 characters.";
constexpr std::string_view kMismatch = "The two new passwords do not match.";
constexpr std::string_view kRefused = "That name and current password do not match your login.";
constexpr std::string_view kNotChanged =
    "The password was not changed: the database refused the change. Your current password still works.";
constexpr std::string_view kChanged = "Password changed.";

constexpr std::string_view kLogRefused = "password: change refused";
constexpr std::string_view kLogChanged = "password: changed for user ";

Answer page_password(Page& p, std::string_view message, int64_t status) {
  p.begin(kTitle, Nav::kPassword);
  p.message(message);
  p.html(kFormOpen);
  p.csrf_input();
  p.html(kFormFields);
  return p.end(status);
}

// The id of the signed-in user when the typed name is that user's login and
// the current password is its password, else 0. Runs one password check,
// and only for a name that has a login.
int64_t checked_user(Page& p, const Text& name, const Text& current) {
  if (!p.read(stmt::R59_user_by_name, name) || p.rows() == 0) return 0;
  const int64_t id = p.cell_int(0, 0);
  const bool matches = p.password_matches(current, p.cell_text(0, 1));
  return matches && id == p.user_id() ? id : 0;
}

}  // namespace

Answer handle_password_page(Page& p) { return page_password(p, {}, kStatusOk); }

Answer handle_password_change(Page& p) {
  if (!p.csrf_ok()) return page_password(p, kStale, kStatusForbidden);
  const Text name = p.form_text(kName);
  const Text current = p.form_text(kCurrent);
  const Text fresh = p.form_text(kFresh);
  const Text again = p.form_text(kAgain);
  if (p.any_field_refused()) return p.not_saved_field();
  if (fresh.length < kPasswordBytesMin) return page_password(p, kTooShort, kStatusBadRequest);
  if (text_equals(p.memory(), fresh.bytes(), again.bytes()) != 1) {
    return page_password(p, kMismatch, kStatusBadRequest);
  }
  if (sign_in_throttled(p, name)) {
    p.log(kLogRefused);
    return page_password(p, kSignInThrottledMessage, kStatusTooManyRequests);
  }
  const int64_t id = checked_user(p, name, current);
  if (id == 0) {
    record_sign_in_failure(p, name);
    p.log(kLogRefused);
    return page_password(p, kRefused, kStatusUnauthorized);
  }
  clear_sign_in_failures(p, name);
  const Written w = p.write(stmt::W96_new_password_hash, p.password_hash(fresh), id);
  // The login's row was just read: a write that changed no row did not change the password either.
  if (!w.ok || w.changed == 0) return page_password(p, kNotChanged, kStatusServerError);
  p.log(kLogChanged, id);
  return page_password(p, kChanged, kStatusOk);
}

}  // namespace vh::pages
