// The reminder queue's two form actions. No page posts to them: they are
// reached by a signed-in form post made outside the pages.
//
// Routes:
//   POST /reminders/fill    handle_reminders_fill: queues what falls due,
//                           back to /dashboard; nothing is logged. A fill
//                           the database refuses leaves its part of the
//                           queue as it was and the next one runs: when
//                           some stood, the answer names the fills that
//                           were refused; when none did, it is the plain
//                           refusal
//   POST /reminder/dismiss  handle_reminder_dismiss: dismisses one reminder
//                           (again, when it already was), logs
//                           "reminder dismissed, id ", back to /dashboard
// Statements:
//   W91_queue_the_requirements_that_fall_due,
//   W92_queue_the_direct_deposits_to_turn_off,
//   W93_queue_the_bonuses_that_have_not_posted,
//   W108_queue_the_annual_fees_about_to_land, W90_dismiss_a_reminder
#include <array>
#include <string_view>

#include "pages/reports/reminder_queue.hpp"

namespace vh::pages {
namespace {

// A fill of the queue, and what it queues, as a page that says what was
// queued names it.
struct Fill {
  QueueStep step;
  std::string_view queues;
};
constexpr std::array<Fill, 4> kFills = {{
    {kQueueRequirementsDue, "the requirements near their due date"},
    {kQueueDirectDepositsToTurnOff, "the direct deposits to turn off"},
    {kQueueBonusesNotPosted, "the bonuses that should have posted"},
    {kQueueAnnualFees, "the card fees about to land"},
}};
// Which fills the database took, by their place in kFills.
using FillsTaken = std::array<bool, kFills.size()>;

constexpr std::string_view kIdField = "id";
constexpr std::string_view kDashboardPath = "/dashboard";
constexpr std::string_view kToDashboard = "Go to the dashboard";
constexpr std::string_view kLogDismissed = "reminder dismissed, id ";

// The partly-saved page's two sentences.
constexpr std::string_view kQueuedOpening = "Queued as they fall due: ";
constexpr std::string_view kQueuedClosing = ".";
constexpr std::string_view kNotQueuedOpening = "Not queued: ";
constexpr std::string_view kNotQueuedClosing = ". Fill the queue again to queue them; nothing is queued twice.";
constexpr std::string_view kBetween = "; ";
// Either sentence with every fill named fits.
constexpr uint64_t kSentenceBytesMax = 512;

// The opening, what each fill that was (or was not) taken queues, and the closing.
Bytes fills_sentence(Page& p, const FillsTaken& taken, bool which, std::string_view opening,
                     std::string_view closing) {
  ArenaText text = p.text(kSentenceBytesMax);
  text.append(opening);
  std::string_view between;
  for (uint64_t i = 0; i < kFills.size(); ++i) {
    if (taken[i] != which) continue;
    text.append(between).append(kFills[i].queues);
    between = kBetween;
  }
  return text.append(closing).bytes();
}

}  // namespace

// Every fill runs, as in the scheduled job, whatever the one before answered.
Answer handle_reminders_fill(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  FillsTaken taken{};
  uint64_t refused = 0;
  for (uint64_t i = 0; i < kFills.size(); ++i) {
    taken[i] = p.write(kFills[i].step.statement).ok;
    if (!taken[i]) ++refused;
  }
  if (refused == 0) return p.redirect(kDashboardPath);
  if (refused == kFills.size()) return p.write_refused();
  return p.partly_saved(fills_sentence(p, taken, true, kQueuedOpening, kQueuedClosing),
                        fills_sentence(p, taken, false, kNotQueuedOpening, kNotQueuedClosing),
                        {{kToDashboard, kDashboardPath}});
}

Answer handle_reminder_dismiss(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t id = p.form_int(kIdField);
  if (id != 0) {
    if (!p.write(stmt::W90_dismiss_a_reminder, id).ok) return p.write_refused();
    // Logged whether or not a reminder of that id was there.
    p.log(kLogDismissed, id);
  }
  return p.redirect(kDashboardPath);
}

}  // namespace vh::pages
