// The page body buffer and the page frame.
//
// Every HTML answer is built by appending to the one page body buffer of the
// request. No appender reports failure: an append that does not fit sets the
// sticky overflow flag, and the finished answer is then refused whole, so a
// page is sent whole or not at all. The frame wraps every page: the document
// head with the stylesheet and the page script, the site header with the
// brand and the navigation, and the footer.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/memory.hpp"
#include "web/request.hpp"

namespace vh::web {

// NavItem: the navigation code a page passes to page_begin. 0 writes no
// navigation and no sign-out form; 10 to 13 write the navigation with no
// link marked current.
enum class NavItem : int64_t {
  kNone = 0,
  kDashboard = 1,
  kOffers = 2,
  kAccounts = 3,
  kBanks = 4,
  kPeople = 5,
  kEligibility = 6,
  kHistory = 7,
  kCards = 8,
  kSettings = 10,
  kTypes = 11,
  kPassword = 12,
  kSending = 13,
  kReminders = 14,
};

// The statuses the frame and its refusal pages answer with.
inline constexpr int64_t kStatusOk = 200;
inline constexpr int64_t kStatusSeeOther = 303;
inline constexpr int64_t kStatusBadRequest = 400;
inline constexpr int64_t kStatusUnauthorized = 401;
inline constexpr int64_t kStatusForbidden = 403;
inline constexpr int64_t kStatusNotFound = 404;
// A form posted from a page loaded before its record was changed elsewhere.
inline constexpr int64_t kStatusConflict = 409;
inline constexpr int64_t kStatusTooManyRequests = 429;
inline constexpr int64_t kStatusServerError = 500;

// Appends bytes unchanged: a constant of the program, or bytes of the memory.
void html_append(const Memory& m, std::string_view text);
void html_append(const Memory& m, Bytes bytes);
// A signed 64-bit integer in decimal.
void html_append_int(const Memory& m, int64_t value);
// Text escaped in attribute mode (& < > " ' as references), safe in element
// content and in attribute values quoted either way; answers the bytes
// appended (0 when it did not fit).
uint64_t html_append_escaped(const Memory& m, Bytes text);
uint64_t html_append_escaped(const Memory& m, std::string_view text);

// Everything before the page's own content. The title is written as given.
void page_begin(const Memory& m, std::string_view title, NavItem nav);
// Closes the main element, the footer and the document; page_end calls it.
void page_footer(const Memory& m);
// Ends an HTML page with the status (0 means 200): response_finish's result.
int64_t page_end(const Memory& m, int64_t status);
// 303 to the path, unchanged in the Location line and after "See other: "
// in a text body.
int64_t redirect_see_other(const Memory& m, Bytes path);
int64_t redirect_see_other(const Memory& m, std::string_view path);
// A message paragraph, escaped; nothing for an empty text.
void html_message(const Memory& m, Bytes text);
void html_message(const Memory& m, std::string_view text);
// The 404 page.
int64_t page_not_found(const Memory& m);

}  // namespace vh::web
