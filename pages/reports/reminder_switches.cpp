// The reminder switches: one setting per event and record, "nudge.E.R",
// whose value "1" means the reminder is on (any other value means off).
//
// Routes:
//   POST /nudge  handle_nudge: writes the switch of every event the posted
//                kind covers for the posted record (an event whose field is
//                missing is switched off), rebuilds the relay's outbox and
//                goes back to the Reminders page, the Offers page or the
//                account; nothing is logged
// Statements:
//   W110_add_a_reminder_switch_unless_it_exists, W111_set_a_reminder_switch
//   (and the outbox's, pages/reports/relay_outbox.cpp)
#include <array>
#include <string_view>

#include "pages/reports/relay_outbox.hpp"

namespace vh::pages {
namespace {

constexpr TextField kKind{"kind", kShortTextBytes, "Kind"};
constexpr std::string_view kRefField = "ref";
constexpr std::string_view kAccountField = "account";
constexpr std::string_view kBackField = "back";

// The switch field of each event, by event number.
constexpr std::array<std::string_view, 11> kEventFields = {"",   "e1", "e2", "e3", "e4", "e5",
                                                           "e6", "e7", "e8", "e9", "e10"};

// A kind of record and the events its switches cover, in the order they are written.
struct NudgeKind {
  std::string_view name;
  std::array<uint64_t, 5> events;
  uint64_t count;
};
constexpr std::string_view kOfferKind = "offer";
constexpr std::array<NudgeKind, 4> kNudgeKinds = {{
    {"req", {1, 10}, 2},
    {"dd", {2}, 1},
    {kOfferKind, {3, 5}, 2},
    {"account", {4, 6, 7, 8, 9}, 5},
}};

constexpr std::string_view kRemindersPath = "/reminders";
constexpr std::string_view kOffersPath = "/offers";

// The kind of that name (exact bytes), or nullptr: a kind no switch is written for.
const NudgeKind* nudge_kind(const Page& p, const Text& kind) {
  for (const NudgeKind& k : kNudgeKinds)
    if (p.text_equals(kind, k.name)) return &k;
  return nullptr;
}

// The switches of the kind's events for the record, each as posted (0 when
// its field is absent); false at the first write the database refused.
bool write_switches(Page& p, const NudgeKind& kind, int64_t ref) {
  for (uint64_t i = 0; i < kind.count; ++i) {
    const uint64_t event = kind.events[i];
    const int64_t value = p.form_int(kEventFields[event]);
    if (!p.write(stmt::W110_add_a_reminder_switch_unless_it_exists, event, ref, value).ok) return false;
    if (!p.write(stmt::W111_set_a_reminder_switch, value, event, ref).ok) return false;
  }
  return true;
}

}  // namespace

Answer handle_nudge(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t ref = p.form_int(kRefField);
  const int64_t account = p.form_int(kAccountField);
  const Text kind_text = p.form_text(kKind);
  if (p.any_field_refused()) return p.not_saved_field();
  const NudgeKind* kind = nudge_kind(p, kind_text);
  const bool saved = kind == nullptr || write_switches(p, *kind, ref);
  // The outbox follows the switches as they are stored, a refused write or not.
  write_outbox_json(p);
  if (!saved) return p.write_refused();
  if (p.form_int(kBackField) != 0) return p.redirect(kRemindersPath);
  if (kind != nullptr && kind->name == kOfferKind) return p.redirect(kOffersPath);
  return p.redirect_to_account(account);
}

}  // namespace vh::pages
