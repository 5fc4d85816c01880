// The reminder queue: the reminders table, filled from the records by four
// statements (each queues a record once per due date, dismissed or not) and
// swept of reminders dismissed 90 days ago. The scheduled job
// (pages/reports/nightly_job.cpp) runs the fills with the sweeps; the fill
// action (pages/reports/reminder_queue.cpp) runs the fills alone.
#pragma once

#include <string_view>

#include "web/page.hpp"

namespace vh::pages {

// One statement of the queue's upkeep, with no parameters, and the name a
// report of its failure gives it.
struct QueueStep {
  CheckedWrite<0> statement;
  std::string_view name;
};

inline constexpr QueueStep kQueueRequirementsDue{stmt::W91_queue_the_requirements_that_fall_due,
                                                 "requirements queue"};
inline constexpr QueueStep kQueueDirectDepositsToTurnOff{stmt::W92_queue_the_direct_deposits_to_turn_off,
                                                         "direct deposits queue"};
inline constexpr QueueStep kQueueBonusesNotPosted{stmt::W93_queue_the_bonuses_that_have_not_posted,
                                                  "bonuses queue"};
inline constexpr QueueStep kQueueAnnualFees{stmt::W108_queue_the_annual_fees_about_to_land, "annual fees queue"};
inline constexpr QueueStep kSweepDismissedReminders{stmt::W94_sweep_reminders_dismissed_long_ago,
                                                    "reminders sweep"};

}  // namespace vh::pages
