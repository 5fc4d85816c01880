// The Sending page: a fixed text on how reminders leave the system (through
// the separately installed relay; this program sends nothing). It reads and
// writes nothing.
//
// Route:
//   GET /sender  handle_sending_page (linked from the footer)
#include <string_view>

#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr std::string_view kTitle = "Sending";
constexpr std::string_view kText =
    "<h2>Sending</h2><div class=card><p class=lead>The app you have is the whole app &mdash; free, with no "
    "locked features and no limit on people, accounts or cards.</p><p>This app never connects to the internet. "
    "It cannot send anything anywhere, and you can check that yourself with any network monitor.</p><p>When you "
    "set a reminder on the Reminders tab, it is saved here on your PC. Nothing is sent from this app.</p>"
    "<p>Sending reminders to your Discord is the job of the Varnholt relay: a separate, optional program you "
    "install yourself. It is the only part of Varnholt that ever talks to the internet.</p></div>";

}  // namespace

Answer handle_sending_page(Page& p) {
  p.begin(kTitle, Nav::kSending);
  p.html(kText);
  return p.end();
}

}  // namespace vh::pages
