#include "web/frame.hpp"

#include "core/buffer.hpp"
#include "core/html.hpp"
#include "service/contract/exchange.hpp"
#include "web/assets/page_assets.hpp"
#include "web/kit.hpp"
#include "web/session.hpp"

namespace vh::web {
namespace {

constexpr uint64_t kDecimal = 10;

// The frame's texts, in the order page_begin and page_footer write them.
constexpr std::string_view kHeadOpen =
    "<!doctype html><html lang=en><head><meta charset=utf-8>"
    "<meta name=viewport content='width=device-width,initial-scale=1'><title>";
constexpr std::string_view kTitleEnd = " &middot; Varnholt</title><link rel=icon href='/static/mark-16.png'>";
constexpr std::string_view kSiteHeader =
    "</head><body><header><div><h1><span class=mark></span>Varnholt<span class=badge>LOCAL</span></h1>"
    "<p class=sub>Bank and card churning &middot; on this PC only &middot; nothing leaves this machine</p></div>";
constexpr std::string_view kThemeButton = "<button id=theme type=button data-orv-theme>Theme</button>";
constexpr std::string_view kSignOutOpen = "<form class=inline method=post action=/logout>";
constexpr std::string_view kSignOutClose = "<button>Log out</button></form>";
constexpr std::string_view kFooter =
    "</main><footer><span class=mark></span>Varnholt &middot; built in Tamarind Orv &middot; one login, one PC, "
    "nothing leaves it &middot; <a href=/settings>Settings</a> &middot; <a href=/sender>Sending</a> &middot; "
    "<a href=/types>Types</a> &middot; <a href=/password>Password</a></footer></body></html>";
constexpr std::string_view kNotFoundTitle = "Not found";
constexpr std::string_view kNotFoundText =
    "<p>There is no page here. <a href=/dashboard>Go to the dashboard</a>.</p>";
constexpr std::string_view kSeeOther = "See other: ";

// The navigation's links, in the order they stand.
struct NavLink {
  NavItem code;
  std::string_view label;
  std::string_view target;
};
constexpr NavLink kNavLinks[] = {
    {NavItem::kDashboard, "Dashboard", "/dashboard"}, {NavItem::kOffers, "Offers", "/offers"},
    {NavItem::kAccounts, "Accounts", "/accounts"},    {NavItem::kCards, "Cards", "/cards"},
    {NavItem::kBanks, "Banks", "/institutions"},      {NavItem::kPeople, "People", "/entities"},
    {NavItem::kEligibility, "Eligibility", "/eligibility"},
    {NavItem::kHistory, "History", "/history"},       {NavItem::kReminders, "Reminders", "/reminders"},
};

uint64_t body(const Memory& m) { return RequestState(m).page_body(); }
uint64_t body_ok(const Memory& m) { return RequestState(m).ok_byte(OkByte::kPageBody); }

// Turns the ok byte of the append just made into the overflow flag.
void note_append(const Memory& m) {
  if (m.load_u8(body_ok(m)) != 1) set_overflow(m);
}

void navigation(const Memory& m, NavItem nav) {
  html_append(m, "<nav class=site>");
  for (const NavLink& link : kNavLinks) {
    html_append(m, "<a href=");
    html_append(m, link.target);
    if (link.code == nav) html_append(m, " aria-current=page");
    html_append(m, ">");
    html_append(m, link.label);
    html_append(m, "</a>");
  }
  html_append(m, "</nav>");
}

// The "csrf" cookie, when this request made the token.
void send_new_csrf_cookie(const Memory& m) {
  if (csrf_is_new(m)) set_cookie(m, "csrf", csrf_token(), kSessionSeconds);
}

}  // namespace

void html_append(const Memory& m, std::string_view text) {
  buffer_append_raw(m, body(m), text.data(), text.size(), body_ok(m));
  note_append(m);
}

void html_append(const Memory& m, Bytes bytes) {
  buffer_append(m, body(m), bytes.address, bytes.length, body_ok(m));
  note_append(m);
}

void html_append_int(const Memory& m, int64_t value) {
  buffer_append_int(m, body(m), value, kDecimal, body_ok(m));
  note_append(m);
}

uint64_t html_append_escaped(const Memory& m, Bytes text) {
  const ByteBufferView b(m, body(m));
  const uint64_t length = b.length();
  const uint64_t n = html_escape_attr_into(m, text.address, text.length, b.data() + length, b.remaining(), body_ok(m));
  note_append(m);
  if (m.load_u8(body_ok(m)) != 1) return 0;
  b.set_length(length + n);
  return n;
}

uint64_t html_append_escaped(const Memory& m, std::string_view text) {
  return html_append_escaped(m, arena_copy(m, text));
}

void page_begin(const Memory& m, std::string_view title, NavItem nav) {
  html_append(m, kHeadOpen);
  html_append(m, title);
  html_append(m, kTitleEnd);
  emit_kit_stylesheet(m, body(m), assets::kAppStylesheet, body_ok(m));
  note_append(m);
  emit_kit_script(m, body(m), body_ok(m));
  note_append(m);
  html_append(m, kSiteHeader);
  if (nav != NavItem::kNone) navigation(m, nav);
  html_append(m, kThemeButton);
  if (nav != NavItem::kNone) {
    html_append(m, kSignOutOpen);
    html_csrf_input(m);
    html_append(m, kSignOutClose);
  }
  html_append(m, "</header>");
  html_append(m, nav != NavItem::kNone ? "<main>" : "<main class=one>");
}

void page_footer(const Memory& m) { html_append(m, kFooter); }

int64_t page_end(const Memory& m, int64_t status) {
  page_footer(m);
  send_new_csrf_cookie(m);
  return response_finish(m, status, kContentKindHtml);
}

int64_t redirect_see_other(const Memory& m, Bytes path) {
  response_add_header(m, "Location", path);
  html_append(m, kSeeOther);
  html_append(m, path);
  send_new_csrf_cookie(m);
  return response_finish(m, kStatusSeeOther, kContentKindText);
}

int64_t redirect_see_other(const Memory& m, std::string_view path) {
  return redirect_see_other(m, arena_copy(m, path));
}

void html_message(const Memory& m, Bytes text) {
  if (text.length == 0) return;
  html_append(m, "<p class=msg>");
  html_append_escaped(m, text);
  html_append(m, "</p>");
}

void html_message(const Memory& m, std::string_view text) {
  if (!text.empty()) html_message(m, arena_copy(m, text));
}

int64_t page_not_found(const Memory& m) {
  page_begin(m, kNotFoundTitle, NavItem::kNone);
  html_append(m, kNotFoundText);
  return page_end(m, kStatusNotFound);
}

}  // namespace vh::web
