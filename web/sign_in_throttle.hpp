// The sign-in throttle, for every check of the login's password by a name
// typed into a form: the sign-in action and the Password page use the same
// rows and limits.
//
// A failed check records the typed name; once that name has
// kSignInFailuresMax failures younger than 15 minutes, its next tries are
// refused before their password is looked at, until the oldest of them is 15
// minutes old. A good check clears the name's failures, and the scheduled job
// sweeps failures a day old. The name is kept only as the SHA-256 of its typed
// bytes (after form decoding) in lower-case hex: people type their password
// into the name field, and the rows are only ever compared for equality.
//
//   const Text name = p.form_text(kName);
//   if (sign_in_throttled(p, name)) return ...429...;
//   if (!matches) { record_sign_in_failure(p, name); return ...401...; }
//   clear_sign_in_failures(p, name);
#pragma once

#include <cstdint>
#include <string_view>

#include "web/forms.hpp"

namespace vh::web {

class Page;

inline constexpr int64_t kSignInFailuresMax = 5;
// What a form says to a name the throttle holds back (status 429).
inline constexpr std::string_view kSignInThrottledMessage = "Too many failed attempts. Wait fifteen minutes.";

// True when the typed name has kSignInFailuresMax or more failures younger
// than 15 minutes; a count that cannot be read counts as none.
bool sign_in_throttled(Page& p, const Text& name);
// One more failure of the typed name, now; the write is not looked at.
void record_sign_in_failure(Page& p, const Text& name);
// Forgets every failure of the typed name; the write is not looked at.
void clear_sign_in_failures(Page& p, const Text& name);

}  // namespace vh::web
