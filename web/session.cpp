#include "web/session.hpp"

#include "core/bytes.hpp"
#include "core/cookie.hpp"
#include "core/set_cookie.hpp"
#include "core/sha256.hpp"
#include "core/wipe.hpp"
#include "service/contract/exchange.hpp"
#include "service/contract/service_calls.hpp"
#include "web/forms.hpp"
#include "web/frame.hpp"
#include "web/query.hpp"

namespace vh::web {
namespace {

using web_layout::kApplication;
using W = StateWord;

constexpr uint64_t kToken = web_layout::kTokenHexBytes;
constexpr uint64_t kHttpsDefaultPort = 443;
constexpr uint64_t kPortDigitsMax = 5;
constexpr std::string_view kOwnHosts[] = {"127.0.0.1", "localhost"};
constexpr std::string_view kHttpsScheme = "https://";

constexpr std::string_view kFormExpiredTitle = "That form has expired";
constexpr std::string_view kFormExpiredText =
    "<p class=lead>This form had expired, so nothing was changed. Go back, reload the page and try again.</p>"
    "<p class=foot><a class=button href=/dashboard>Dashboard</a></p>";

bool cookie_step_ok(const Memory& m) {
  return m.load_u8(RequestState(m).ok_byte(OkByte::kCookieText)) == static_cast<uint8_t>(CookieStatus::kOk);
}

// The port named after a ":" (digits only, at most five), or -1.
int64_t port_number(const uint8_t* p, uint64_t n) {
  if (n == 0 || n > kPortDigitsMax) return -1;
  int64_t port = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (!ascii_is_digit(p[i])) return -1;
    port = port * 10 + (p[i] - '0');
  }
  return port;
}

// Whether [p, p + n) is one of the program's own host names, then nothing or
// ":" and the program's port; bare only when allowed.
bool names_own_host(const Memory& m, const uint8_t* p, uint64_t n, bool bare_allowed) {
  for (std::string_view host : kOwnHosts) {
    if (n < host.size() ||
        !raw_equal_ignore_case(p, host.size(), reinterpret_cast<const uint8_t*>(host.data()), host.size()))
      continue;
    const uint8_t* rest = p + host.size();
    const uint64_t left = n - host.size();
    if (left == 0) return bare_allowed;
    return rest[0] == ':' && port_number(rest + 1, left - 1) == listening_port(m);
  }
  return false;
}

}  // namespace

int64_t cookie_get(const Memory& m, std::string_view name, Bytes* value) {
  const RequestState s(m);
  s.set(W::kCookieValueLength, 0);
  Bytes header;
  if (!request_header(m, "cookie", &header)) return 0;
  const uint64_t pairs = kApplication.cookie_pairs.offset;
  const uint64_t status = s.ok_byte(OkByte::kLookup);
  const uint64_t count =
      parse_cookie_header(m, header.address, header.length, pairs, web_layout::kCookiePairs, status);
  if (m.load_u8(status) != static_cast<uint8_t>(CookieStatus::kOk)) return 0;
  const uint64_t i = find_cookie(m, pairs, count, name_in_memory(m, name), name.size(), status);
  if (m.load_u8(status) != 1) return 0;
  const Bytes found{cookie_value_ptr(m, pairs, i), cookie_value_len(m, pairs, i)};
  s.set_word(W::kCookieValueAddress, found.address);
  s.set_word(W::kCookieValueLength, found.length);
  if (value != nullptr) *value = found;
  return 1;
}

int64_t set_cookie(const Memory& m, std::string_view name, Bytes value, int64_t max_age_seconds) {
  const uint64_t out = kApplication.cookie_text.offset;
  const uint64_t cap = kApplication.cookie_text.size;
  const uint64_t status = RequestState(m).ok_byte(OkByte::kCookieText);
  // Each step reports only its own outcome, so each is checked.
  uint64_t n = set_cookie_begin(m, name_in_memory(m, name), name.size(), value.address, value.length, out, cap,
                                status);
  bool ok = cookie_step_ok(m);
  const auto attribute = [&](CookieAttribute a, std::string_view text) {
    if (!ok) return;
    n = set_cookie_add_attr_text(m, out, n, cap, static_cast<uint64_t>(a), name_in_memory(m, text), text.size(),
                                 status);
    ok = cookie_step_ok(m);
  };
  attribute(CookieAttribute::kPath, "/");
  if (ok && max_age_seconds >= 0) {
    n = set_cookie_add_max_age(m, out, n, cap, max_age_seconds, status);
    ok = cookie_step_ok(m);
  }
  attribute(CookieAttribute::kSecure, "");
  attribute(CookieAttribute::kHttpOnly, "");
  attribute(CookieAttribute::kSameSite, "Lax");
  if (!ok) {
    set_overflow(m);
    return 0;
  }
  response_add_header(m, "Set-Cookie", Bytes{out, n});
  return static_cast<int64_t>(n);
}

int64_t is_hex64(const Memory& m, Bytes text) {
  if (text.length != kToken) return 0;
  const uint8_t* p = m.bytes(text.address, text.length);
  for (uint64_t i = 0; i < kToken; ++i)
    if (!ascii_is_digit(p[i]) && !(p[i] >= 'a' && p[i] <= 'f')) return 0;
  return 1;
}

int64_t sha256_hex_of(const Memory& m, Bytes bytes) {
  // The work area's message schedule holds the bytes hashed (a session token):
  // only the hex text of the digest stays.
  ZeroOnExit work(m, kApplication.sha256_work.offset, kApplication.sha256_work.size);
  ZeroOnExit digest(m, kApplication.sha256_digest.offset, kApplication.sha256_digest.size);
  sha256_digest(m, bytes.address, bytes.length, kApplication.sha256_digest.offset, kApplication.sha256_work.offset);
  digest_to_hex(m, kApplication.sha256_digest.offset, kApplication.session_hash_text.offset);
  return static_cast<int64_t>(kToken);
}

Bytes session_hash_text() { return {kApplication.session_hash_text.offset, kToken}; }

int64_t session_user(const Memory& m) {
  const RequestState s(m);
  s.set(W::kUserId, 0);
  Bytes sid;
  if (cookie_get(m, "sid", &sid) != 1 || is_hex64(m, sid) != 1) return 0;
  sha256_hex_of(m, sid);
  query_begin(m, stmt::R60_session_lookup.index, stmt::R60_session_lookup.parameters);
  query_bind_text(m, session_hash_text());
  if (query_run(m, false) == 1 && result_rows(m) > 0) s.set(W::kUserId, result_cell_int(m, 0, 0));
  return s.get(W::kUserId);
}

int64_t session_start(const Memory& m, int64_t user_id) {
  const Bytes token{kApplication.session_token.offset, kToken};
  new_random_token(m, token.address);
  sha256_hex_of(m, token);
  query_begin(m, stmt::W97_sign_in.index, stmt::W97_sign_in.parameters);
  query_bind_text(m, session_hash_text());
  query_bind_int(m, user_id);
  if (query_run(m, true) != 1) return 0;
  set_cookie(m, "sid", token, kSessionSeconds);
  return 1;
}

int64_t csrf_ensure(const Memory& m) {
  const RequestState s(m);
  Bytes cookie;
  if (cookie_get(m, "csrf", &cookie) == 1 && is_hex64(m, cookie) == 1) {
    m.move(kApplication.csrf_token.offset, cookie.address, kToken);
    s.set(W::kNewCsrf, 0);
  } else {
    new_random_token(m, kApplication.csrf_token.offset);
    s.set(W::kNewCsrf, 1);
  }
  return s.get(W::kNewCsrf);
}

Bytes csrf_token() { return {kApplication.csrf_token.offset, kToken}; }
bool csrf_is_new(const Memory& m) { return RequestState(m).get(W::kNewCsrf) != 0; }

void html_csrf_input(const Memory& m) {
  html_append(m, "<input type=hidden name=csrf value=");
  html_append(m, csrf_token());
  html_append(m, ">");
}

int64_t csrf_ok(const Memory& m) {
  if (!origin_is_own(m)) return 0;
  const Text field = form_text(m, "csrf", kCsrfFieldBytes);
  if (field.length != kToken) return 0;
  const uint8_t* a = m.bytes(field.address, kToken);
  const uint8_t* b = m.bytes(kApplication.csrf_token.offset, kToken);
  uint8_t difference = 0;
  for (uint64_t i = 0; i < kToken; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0 ? 1 : 0;
}

int64_t page_form_expired(const Memory& m) {
  page_begin(m, kFormExpiredTitle, NavItem::kNone);
  html_append(m, kFormExpiredText);
  return page_end(m, kStatusForbidden);
}

bool origin_is_own(const Memory& m) {
  Bytes origin;
  if (!request_header(m, "origin", &origin)) return true;
  // Two Origin lines name no one origin, even when they agree: a browser sends one.
  if (request_header_count(m, "origin") != 1) return false;
  const uint8_t* p = m.bytes(origin.address, origin.length);
  const uint64_t scheme = kHttpsScheme.size();
  if (origin.length < scheme || !raw_equal_ignore_case(p, scheme, reinterpret_cast<const uint8_t*>(kHttpsScheme.data()), scheme))
    return false;
  // A browser leaves out the port only when it is HTTPS's own.
  const bool bare_allowed = listening_port(m) == static_cast<int64_t>(kHttpsDefaultPort);
  return names_own_host(m, p + scheme, origin.length - scheme, bare_allowed);
}

bool host_is_own(const Memory& m) {
  Bytes host;
  // A second Host line is refused whatever it names (RFC 9112, 3.2), as a
  // reader that took the other line would serve another host.
  if (request_header_count(m, "host") > 1) return false;
  // HTTP/1.1 requires the field (RFC 9112, 3.2); HTTP/1.0 knows none. A
  // browser always sends it, so a rebound name is never without one.
  if (!request_header(m, "host", &host)) return bytes_equal(m, request_version(m), "HTTP/1.0");
  return names_own_host(m, m.bytes(host.address, host.length), host.length, true);
}

}  // namespace vh::web
