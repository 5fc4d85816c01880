// The Settings page and the settings lookups.
//
// Routes:
//   GET  /settings  handle_settings_page: every setting with a form to change
//                   its value, and a card that saves any name
//   POST /settings  handle_settings_save: saves one name and value (for
//                   stale_days only plain digits the dashboard can use),
//                   logs "setting changed", back to /settings
// Statements:
//   R62_settings_shown_on_the_settings_page  every setting but the reminder
//                                             switches, by name
//   R77_a_setting_by_name                    one setting, for the look-ups
//   R78_number_of_settings_shown_on_the_settings_page
//                                            how many there are, before a new
//                                            name is added
//   W103_add_a_setting, W104_change_a_setting
#include "pages/reports/settings.hpp"

#include "core/bytes.hpp"

namespace vh::pages {
namespace {

constexpr TextField kName{"name", kShortTextBytes, "Name"};
constexpr TextField kValue{"value", kShortTextBytes, "Value"};
// The value of stale_days, read again as the number of days it must be; a
// refusal names the setting.
constexpr NumberField kStaleDaysValue{"value", kStaleDays, kStaleDaysMax};

// The reminder switches' names begin so, in any letter case.
constexpr std::string_view kReminderSwitchPrefix = "nudge.";

// The Settings page lists every setting from one result, so a new name is
// added only while fewer than this many exist: past it the page could show
// none of them, and no page removes one.
constexpr uint64_t kSettingsShownMax = kQueryRowsMax;

constexpr std::string_view kTitle = "Settings";
constexpr std::string_view kHeading = "<h2>Settings</h2>";
constexpr std::string_view kTableHead =
    "<table><thead><tr><th>Name</th><th>Value</th><th></th></tr></thead><tbody>";
constexpr std::string_view kRowOpen = "<tr><td class=name>";
constexpr std::string_view kRowForm = "</td><td><form class=inline method=post action=/settings>";
constexpr std::string_view kRowName = "<input type=hidden name=name value='";
constexpr std::string_view kRowValue = "'><input name=value value='";
constexpr std::string_view kRowClose = "'><button>Save</button></form></td><td></td></tr>";
constexpr std::string_view kTableClose = "</tbody></table>";
constexpr std::string_view kNothingSet = "<p class=none>Nothing set. The defaults below are in force.</p>";
constexpr std::string_view kAddCardOpen =
    "<div class=card><p class=lead>Known names: <code>stale_days</code> &mdash; how many days without a "
    "transaction before an account is called quiet (default 45).</p><form method=post action=/settings>";
constexpr std::string_view kAddCardClose =
    "<div class=row><label>Name<input name=name required></label><label>Value<input name=value></label></div>"
    "<button class=primary>Save</button></form></div>";
constexpr std::string_view kLogChanged = "setting changed";

// An optional "-" and at least one digit, every byte of it, as a signed
// 64-bit number; false for any other text and for a number that does not fit.
bool parse_setting_int(const uint8_t* text, uint64_t length, int64_t* value) {
  const bool negative = length > 0 && text[0] == '-';
  const uint64_t first = negative ? 1 : 0;
  if (length == first) return false;
  // The magnitude may reach one more than the largest positive number when negative.
  const uint64_t limit = static_cast<uint64_t>(kSettingIntMax) + (negative ? 1 : 0);
  uint64_t magnitude = 0;
  for (uint64_t i = first; i < length; ++i) {
    if (!ascii_is_digit(text[i])) return false;
    const uint64_t digit = text[i] - '0';
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  *value = negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool is_reminder_switch_name(Page& p, Bytes name) {
  if (name.length < kReminderSwitchPrefix.size()) return false;
  const uint8_t* text = p.memory().bytes(name.address, kReminderSwitchPrefix.size());
  return raw_equal_ignore_case(text, kReminderSwitchPrefix.size(),
                               reinterpret_cast<const uint8_t*>(kReminderSwitchPrefix.data()),
                               kReminderSwitchPrefix.size());
}

// The settings rows, or nothing when the list cannot be read; then the card
// that saves any name.
void settings_list(Page& p) {
  if (!p.read(stmt::R62_settings_shown_on_the_settings_page)) {
    p.list_unreadable();
  } else if (p.rows() == 0) {
    p.html(kNothingSet);
  } else {
    p.html(kTableHead);
    for (uint64_t r = 0; r < p.rows(); ++r) {
      p.html(kRowOpen);
      p.cell(r, 0);
      p.html(kRowForm);
      p.csrf_input();
      p.html(kRowName);
      p.cell(r, 0);
      p.html(kRowValue);
      p.cell(r, 1);
      p.html(kRowClose);
    }
    p.html(kTableClose);
  }
  p.html(kAddCardOpen);
  p.csrf_input();
  p.html(kAddCardClose);
}

}  // namespace

int64_t settings_find(Page& p, Bytes name) {
  if (!p.read(stmt::R77_a_setting_by_name, name)) return -1;
  return p.rows() == 0 ? -1 : 0;
}

int64_t settings_find(Page& p, std::string_view name) { return settings_find(p, arena_copy(p.memory(), name)); }

SettingInt settings_read_int(Page& p, std::string_view name, int64_t fallback) {
  const int64_t row = settings_find(p, name);
  if (row < 0) return {p.ok(), fallback};
  const Bytes cell = p.cell_text(static_cast<uint64_t>(row), 1);
  int64_t value = fallback;
  if (!parse_setting_int(p.memory().bytes(cell.address, cell.length), cell.length, &value)) value = fallback;
  return {true, value};
}

int64_t settings_get_int(Page& p, std::string_view name, int64_t fallback) {
  return settings_read_int(p, name, fallback).value;
}

SettingPut settings_put(Page& p, Bytes name, Bytes value) {
  const int64_t row = settings_find(p, name);
  if (row < 0 && !p.ok()) return SettingPut::kLookupFailed;
  if (row < 0) {
    if (!p.read(stmt::R78_number_of_settings_shown_on_the_settings_page)) return SettingPut::kLookupFailed;
    if (static_cast<uint64_t>(p.cell_int(0, 0)) >= kSettingsShownMax) return SettingPut::kFull;
  }
  const Written w = row >= 0 ? p.write(stmt::W104_change_a_setting, value, name)
                             : p.write(stmt::W103_add_a_setting, name, value);
  return w.ok ? SettingPut::kSaved : SettingPut::kRefused;
}

Answer handle_settings_page(Page& p) {
  p.begin(kTitle, Nav::kSettings);
  p.html(kHeading);
  settings_list(p);
  return p.end();
}

Answer handle_settings_save(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const Text name = p.form_text(kName);
  const Text value = p.form_text(kValue);
  if (p.any_field_refused()) return p.not_saved_field();
  if (!name.has_value()) return p.redirect("/settings");
  if (is_reminder_switch_name(p, name.bytes())) return p.not_saved(Reason::kReminderSwitchName);
  // The dashboard reads stale_days as days: a value it could not use is
  // refused rather than saved and shown while the default is used.
  if (p.text_equals(name, kStaleDays)) {
    static_cast<void>(p.form_number(kStaleDaysValue));
    if (p.any_field_refused()) return p.not_saved_field();
  }
  const SettingPut put = settings_put(p, name.bytes(), value.bytes());
  if (put == SettingPut::kFull) return p.not_saved(Reason::kSettingsFull);
  if (put != SettingPut::kSaved) return p.write_refused();
  p.log(kLogChanged);
  return p.redirect("/settings");
}

}  // namespace vh::pages
