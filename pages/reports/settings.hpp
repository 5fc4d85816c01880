// Settings: the name and value rows of the settings table that tune the
// system, as the pages that use them read them and the Settings page
// (pages/reports/settings.cpp) saves them.
//
// The reminder switches keep their rows ("nudge." names, in any letter case)
// in the same table through their own actions: the lookups here never see
// them, and the Settings page refuses to save such a name.
#pragma once

#include <cstdint>
#include <string_view>

#include "web/page.hpp"

namespace vh::pages {

// The one setting the system knows: days without a ledger entry after which
// an open account counts as quiet on the dashboard.
inline constexpr std::string_view kStaleDays = "stale_days";
inline constexpr int64_t kStaleDaysDefault = 45;

// The largest whole number a setting reads as (settings_read_int): the
// largest signed 64-bit number.
inline constexpr int64_t kSettingIntMax = INT64_MAX;
// The largest stale_days the dashboard can use, as it reads the setting: a
// save of stale_days takes plain digits up to it (or nothing, for the
// default), and nothing else.
inline constexpr int64_t kStaleDaysMax = kSettingIntMax;

// Looks the name up by its exact bytes (letter case counts): the index of
// its row in the current result (columns name and value), which stays for the
// caller, or -1 when it has none or the look-up failed (then !p.ok()).
// Each look-up reads the one setting, so any number of settings answers.
int64_t settings_find(Page& p, Bytes name);
int64_t settings_find(Page& p, std::string_view name);

// A setting read as a whole number: whether the setting could be looked up
// at all, and the value, which is the fallback when the name has no row or its
// value is not an optional "-" and digits that fit a signed 64-bit number.
struct SettingInt {
  bool read = false;
  int64_t value = 0;
};
SettingInt settings_read_int(Page& p, std::string_view name, int64_t fallback);
// The value alone: the fallback too when the settings cannot be read.
int64_t settings_get_int(Page& p, std::string_view name, int64_t fallback);

// What storing a setting did.
enum class SettingPut : uint8_t {
  kSaved,
  // The look-up before the write failed: nothing was written, since a write
  // then could add a second row of a name that has one.
  kLookupFailed,
  // The database refused the write.
  kRefused,
  // A new name, and the Settings page already lists as many settings as it
  // can show: nothing was written.
  kFull,
};
// Stores the value under the name: every row of that name gets it, or a new
// row is added when there is none and there is room for one. Names beginning
// "nudge." are not looked up here (see above): the caller refuses them.
SettingPut settings_put(Page& p, Bytes name, Bytes value);

}  // namespace vh::pages
