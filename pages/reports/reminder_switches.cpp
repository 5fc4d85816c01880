// The reminder switches: one setting per event and record, "nudge.E.R",
// whose value "1" means the reminder is on (any other value means off).
//
// Routes:
//   POST /nudge  handle_nudge: writes the switch of every event the posted
//                kind covers for the posted record (an event whose field is
//                missing is switched off), rebuilds the relay's outbox and
//                goes back to the Reminders page, the Offers page or the
//                account; nothing is logged. The switches are written one
//                after the other and the first refused write stops them:
//                when an earlier switch stands, the answer says which
//                reminders are now on or off and which were not saved, with
//                a button back; when none does, it is the plain refusal.
//                When the relay's folder cannot be used, the outbox is not
//                rewritten, and the answer says so beside what was saved,
//                names the folder and asks for a restart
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

// One event a kind's switches cover, and the reminder it stands for, as a
// page that says what was saved names it.
struct SwitchedEvent {
  uint64_t event;
  std::string_view reminder;
};
// A kind of record and the events its switches cover, in the order they are written.
struct NudgeKind {
  std::string_view name;
  std::array<SwitchedEvent, 5> events;
  uint64_t count;
};
constexpr std::string_view kOfferKind = "offer";
constexpr std::array<NudgeKind, 4> kNudgeKinds = {{
    {"req",
     {{{1, "the requirement's reminder of its due date"},
       {10, "the requirement's reminder of the end of its day window"}}},
     2},
    {"dd", {{{2, "the direct deposit's reminder of its turn-off date"}}}, 1},
    {kOfferKind,
     {{{3, "the offer's reminder of the date its bonus is expected by"},
       {5, "the offer's reminder of the date to open it by"}}},
     2},
    {"account",
     {{{4, "the account's reminder of its annual fee"},
       {6, "the account's reminder of its safe-to-close date"},
       {7, "the account's reminder of the end of its clawback period"},
       {8, "the account's reminder of its statement closing day"},
       {9, "the account's reminder of its minimum balance on its statement closing day"}}},
     5},
}};

constexpr std::string_view kRemindersPath = "/reminders";
constexpr std::string_view kOffersPath = "/offers";
constexpr std::string_view kAccountPath = "/account?id=";
constexpr std::string_view kToReminders = "Back to Reminders";
constexpr std::string_view kToOffers = "Go to the offers";
constexpr std::string_view kToAccount = "Go to the account";

// The partly-saved page's two sentences.
constexpr std::string_view kSavedOpening = "Saved: ";
constexpr std::string_view kNowOn = " is now on";
constexpr std::string_view kNowOff = " is now off";
constexpr std::string_view kNotSavedOpening = "Not saved: ";
constexpr std::string_view kBetween = "; ";
constexpr std::string_view kStaysAsItWas = ". It stays as it was.";
constexpr std::string_view kStayAsTheyWere = ". They stay as they were.";
// A post whose switches were saved and whose outbox the relay's folder refused.
constexpr std::string_view kOutbox = "the outbox the relay sends reminders from";
constexpr std::string_view kFolderRefused =
    "The relay folder could not be changed, so only part of this change was saved.";
// A post that names no kind of switch, whose outbox the folder refused.
constexpr std::string_view kNotSavedTitle = "Not saved";
constexpr std::string_view kOutboxNotWritten =
    "<p class=lead>The relay folder could not be changed, so the outbox the relay sends reminders from was not "
    "written.</p>";
// Either sentence with every reminder of the longest kind fits.
constexpr uint64_t kSentenceBytesMax = 1'024;

// The kind of that name (exact bytes), or nullptr: a kind no switch is written for.
const NudgeKind* nudge_kind(const Page& p, const Text& kind) {
  for (const NudgeKind& k : kNudgeKinds)
    if (p.text_equals(kind, k.name)) return &k;
  return nullptr;
}

// The event's switch as posted: 0 when its field is absent; "1" alone is on.
int64_t posted_value(const Page& p, uint64_t event) { return p.form_int(kEventFields[event]); }

// Writes the switches of the kind's events for the record, each as posted,
// and answers how many of them, from the first, stand as posted: all of them,
// or those before the first write the database refused. A switch that W110
// has just added holds the posted value already, whatever W111 answers.
uint64_t write_switches(Page& p, const NudgeKind& kind, int64_t ref) {
  for (uint64_t i = 0; i < kind.count; ++i) {
    const uint64_t event = kind.events[i].event;
    const int64_t value = posted_value(p, event);
    const Written added = p.write(stmt::W110_add_a_reminder_switch_unless_it_exists, event, ref, value);
    if (!added.ok) return i;
    if (!p.write(stmt::W111_set_a_reminder_switch, value, event, ref).ok) return added.changed == 1 ? i + 1 : i;
  }
  return kind.count;
}

// "Saved: " and each switch that stands, now on or off.
Bytes saved_sentence(Page& p, const NudgeKind& kind, uint64_t stood) {
  ArenaText text = p.text(kSentenceBytesMax);
  text.append(kSavedOpening);
  for (uint64_t i = 0; i < stood; ++i) {
    text.append(i == 0 ? "" : kBetween).append(kind.events[i].reminder);
    text.append(posted_value(p, kind.events[i].event) == 1 ? kNowOn : kNowOff);
  }
  return text.append(".").bytes();
}

// "Not saved: ", each switch from the first one that does not stand and,
// when it was not written, the outbox.
Bytes not_saved_sentence(Page& p, const NudgeKind& kind, uint64_t stood, bool outbox) {
  ArenaText text = p.text(kSentenceBytesMax);
  text.append(kNotSavedOpening);
  for (uint64_t i = stood; i < kind.count; ++i) text.append(i == stood ? "" : kBetween).append(kind.events[i].reminder);
  if (outbox) text.append(stood == kind.count ? "" : kBetween).append(kOutbox);
  const uint64_t items = kind.count - stood + (outbox ? 1 : 0);
  return text.append(items == 1 ? kStaysAsItWas : kStayAsTheyWere).bytes();
}

// Where the post goes back to: the Reminders page when it asks to, else the
// Offers page for an offer's switches and the account for every other kind.
PageLink way_back(const Page& p, const NudgeKind* kind, int64_t account) {
  if (p.form_int(kBackField) != 0) return {kToReminders, kRemindersPath};
  if (kind != nullptr && kind->name == kOfferKind) return {kToOffers, kOffersPath};
  return {kToAccount, kAccountPath, account};
}

Answer go_back(Page& p, const PageLink& back) {
  return back.id < 0 ? p.redirect(back.path) : p.redirect(back.path, back.id);
}

// The answer to a post whose outbox the relay's folder refused: what of the
// switches was saved and that the outbox was not, with the folder to put
// right. A post none of whose switches stands is the plain refusal.
Answer outbox_refused(Page& p, const NudgeKind* kind, uint64_t stood, const PageLink& back) {
  if (kind == nullptr) {
    p.folder_refused(kNotSavedTitle, kOutboxNotWritten, kRelayOutboxStoreFolder, Nav::kReminders);
    p.buttons({back});
    return p.end(kStatusServerError);
  }
  if (stood == 0) return p.write_refused();
  return p.partly_saved_in_folder(kFolderRefused, kRelayOutboxStoreFolder, saved_sentence(p, *kind, stood),
                                  not_saved_sentence(p, *kind, stood, true), {back});
}

}  // namespace

Answer handle_nudge(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t ref = p.form_int(kRefField);
  const int64_t account = p.form_int(kAccountField);
  const Text kind_text = p.form_text(kKind);
  if (p.any_field_refused()) return p.not_saved_field();
  const NudgeKind* kind = nudge_kind(p, kind_text);
  const uint64_t stood = kind == nullptr ? 0 : write_switches(p, *kind, ref);
  // The outbox follows the switches as they are stored, a refused write or not.
  const OutboxWrite outbox = write_outbox_json(p);
  const PageLink back = way_back(p, kind, account);
  if (outbox == OutboxWrite::kFolderRefused) return outbox_refused(p, kind, stood, back);
  if (kind == nullptr || stood == kind->count) return go_back(p, back);
  if (stood == 0) return p.write_refused();
  return p.partly_saved(saved_sentence(p, *kind, stood), not_saved_sentence(p, *kind, stood, false), {back});
}

}  // namespace vh::pages
