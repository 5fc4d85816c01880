// The reminder queue's two form actions. No page posts to them: they are
// reached by a signed-in form post made outside the pages.
//
// Routes:
//   POST /reminders/fill    handle_reminders_fill: queues what falls due,
//                           back to /dashboard; nothing is logged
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

constexpr std::array<QueueStep, 4> kFills = {kQueueRequirementsDue, kQueueDirectDepositsToTurnOff,
                                             kQueueBonusesNotPosted, kQueueAnnualFees};

constexpr std::string_view kIdField = "id";
constexpr std::string_view kDashboardPath = "/dashboard";
constexpr std::string_view kLogDismissed = "reminder dismissed, id ";

}  // namespace

Answer handle_reminders_fill(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  for (const QueueStep& fill : kFills)
    if (!p.write(fill.statement).ok) return p.write_refused();
  return p.redirect(kDashboardPath);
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
