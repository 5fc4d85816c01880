// The Reminders page: every requirement with the switch of its reminder, and
// whether the relay that sends reminders is installed. When the relay's
// folder cannot be asked for the marker (one renamed away, replaced or
// deleted since it was opened among them), the page names the folder and
// asks for a restart in place of the list, whose switches would say what
// the relay does with them.
//
// Route:
//   GET /reminders  handle_reminders_page; its switches post to /nudge
//                   (pages/reports/reminder_switches.cpp) with kind "req"
//                   and back 1
// Statements:
//   R76_requirements_with_their_reminder_switch  every live requirement of a
//                                                live account, undated last
//   (and the relay's marker, pages/reports/relay_outbox.cpp)
#include <array>
#include <string_view>

#include "pages/reports/relay_outbox.hpp"

namespace vh::pages {
namespace {

constexpr std::string_view kTitle = "Reminders";
constexpr std::string_view kIntro =
    "<h2>Reminders</h2><p class=lead>Every requirement, one row each. Set a reminder and the separate relay "
    "sends it to your own Discord channel; this program sends nothing. See <a href=/sender>Sending</a>.</p>";

// The relay's own settings page, which it serves on the loopback address.
constexpr std::string_view kRelaySettingsAddress = "\"https://127.0.0.1:5191/\"";
constexpr std::string_view kRelayCardOpen =
    "<div class=card><h2 class=sub>Discord</h2><p>Reminders go to your Discord through the Varnholt relay.</p>"
    "<a class='button primary' href=";
constexpr std::string_view kRelayCardClose = ">Discord settings</a></div>";
constexpr std::string_view kNoRelayCard =
    "<div class=card aria-disabled=true title='The Varnholt relay is not installed. Reminders need it to reach "
    "your Discord channel.'><h2 class=sub>Discord</h2><p class=none>Sending reminders to Discord needs the "
    "Varnholt relay.</p><span class=pill>off</span></div>";

// The page of a relay folder that could not be read.
constexpr std::string_view kFolderRefusedLead =
    "<h2>Reminders</h2><p class=lead>The relay folder could not be read, so Varnholt cannot tell whether the "
    "relay is installed, and the reminders are not shown.</p>";

constexpr std::string_view kTableHead =
    "<table><thead><tr><th>Due</th><th>Account</th><th>Bank</th><th>Who</th><th>Requirement</th>"
    "<th>Reminder</th></tr></thead><tbody>";
constexpr std::string_view kRowDue = "<tr><td class=day>";
constexpr std::string_view kRowAccount = "</td><td class=name><a href=/account?id=";
constexpr std::string_view kRowAccountLabel = ">";
constexpr std::string_view kRowBank = "</a></td><td>";
constexpr std::string_view kRowCell = "</td><td>";
constexpr std::string_view kRowForm = "</td><td class=acts><form class=inline method=post action=/nudge>";
constexpr std::string_view kFormKindRef = "<input type=hidden name=kind value=req><input type=hidden name=ref value=";
constexpr std::string_view kFormAccount = "><input type=hidden name=account value=";
constexpr std::string_view kFormBack = "><input type=hidden name=back value=1>";
constexpr std::string_view kSwitchOff =
    "<input type=hidden name=e1 value=1><input type=hidden name=e10 value=1><span class=pill>inactive</span> "
    "<button type=submit class=primary>Set reminder</button></form></td></tr>";
constexpr std::string_view kSwitchOn =
    "<span class='pill done'>active</span> <button type=submit>Stop reminder</button></form></td></tr>";
constexpr std::string_view kSwitchOnNoRelay =
    "<span class=pill>saved, needs relay</span> <button type=submit>Stop reminder</button></form></td></tr>";
constexpr std::string_view kTableClose = "</tbody></table>";
constexpr std::string_view kNoRequirements =
    "<p class=none>No requirements yet. Add one on an account page and it shows here.</p>";

namespace col {
constexpr uint64_t kRequirementId = 0, kAccountId = 1, kAccountLabel = 2, kBank = 3, kPerson = 4,
                   kRequirement = 6, kDueOn = 7, kSwitchedOn = 9;
}

void relay_card(Page& p, bool installed) {
  if (!installed) return p.html(kNoRelayCard);
  p.html(kRelayCardOpen);
  p.html(kRelaySettingsAddress);
  p.html(kRelayCardClose);
}

// The row's form: Set switches events 1 and 10 on; Stop sends neither, which
// switches both off.
void switch_form(Page& p, uint64_t row, bool installed) {
  p.html(kRowForm);
  p.csrf_input();
  p.html(kFormKindRef);
  p.cell(row, col::kRequirementId);
  p.html(kFormAccount);
  p.cell(row, col::kAccountId);
  p.html(kFormBack);
  if (p.cell_int(row, col::kSwitchedOn) == 0) return p.html(kSwitchOff);
  p.html(installed ? kSwitchOn : kSwitchOnNoRelay);
}

// A row's cells before its form: each the markup before it, then the cell
// escaped (the due date as stored, not as a day count).
struct RowPiece {
  std::string_view before;
  uint64_t col;
};
constexpr std::array<RowPiece, 6> kRowPieces = {{
    {kRowDue, col::kDueOn},
    {kRowAccount, col::kAccountId},
    {kRowAccountLabel, col::kAccountLabel},
    {kRowBank, col::kBank},
    {kRowCell, col::kPerson},
    {kRowCell, col::kRequirement},
}};

void requirement_row(Page& p, uint64_t row, bool installed) {
  for (const RowPiece& piece : kRowPieces) {
    p.html(piece.before);
    p.cell(row, piece.col);
  }
  switch_form(p, row, installed);
}

}  // namespace

Answer handle_reminders_page(Page& p) {
  const Relay relay = relay_installed(p);
  if (relay == Relay::kFolderRefused) {
    p.folder_refused(kTitle, kFolderRefusedLead, kRelayOutboxStoreFolder, Nav::kReminders);
    return p.end(kStatusServerError);
  }
  const bool installed = relay == Relay::kInstalled;
  p.begin(kTitle, Nav::kReminders);
  p.html(kIntro);
  relay_card(p, installed);
  if (!p.read(stmt::R76_requirements_with_their_reminder_switch)) {
    p.list_unreadable();
  } else if (p.rows() == 0) {
    p.html(kNoRequirements);
  } else {
    p.html(kTableHead);
    for (uint64_t row = 0; row < p.rows(); ++row) requirement_row(p, row, installed);
    p.html(kTableClose);
  }
  return p.end();
}

}  // namespace vh::pages
