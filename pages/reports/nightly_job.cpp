// The scheduled job of the schedule "nightly", run at minute 0 of every hour.
//
// It will fill the reminder queue, sweep reminders dismissed long ago, expired
// sessions and old sign-in attempts with the write statements built for that,
// rewrite the relay's outbox file while the relay's marker is present, and log
// "nightly: outbox filled and swept". Until the reminders and the outbox are
// in place it has nothing to do and answers 0, as it always will.
#include "pages/reports/nightly_job.hpp"

namespace vh {

int64_t nightly_job(const Memory&) { return 0; }

}  // namespace vh
