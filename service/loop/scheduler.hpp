// The scheduler: the one built-in schedule "nightly" ("0 * * * *", minute 0 of
// every hour, UTC), registered and parsed at start-up, and the tick that every
// pass of the main loop runs with one clock reading. A schedule whose next cron
// minute has come runs once, however many of its minutes went by since the
// last tick; the first tick after start-up only notes the time.
//
// All of its state lies in the work area, above the low area (see
// service/layout.hpp), so it lasts for the life of the process.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "service/contract/exchange.hpp"

namespace vh {

inline constexpr uint64_t kScheduleNameMax = 48;
inline constexpr uint64_t kScheduleCronMax = 64;
inline constexpr int64_t kClockUnavailable = -1;

// Stores the schedule set and the start line's texts, then parses every
// schedule; answers scheduler_parse_all's result.
int64_t scheduler_init(const Memory& m);
// 0 when every cron text parses, else the first failing index plus 1.
int64_t scheduler_parse_all(const Memory& m);
// Whole minutes since 1970-01-01 00:00 UTC from one clock reading;
// kClockUnavailable when the reading did not deliver exactly 8 bytes.
int64_t clock_now_minutes(const Memory& m, uint64_t clock_channel);
// Runs every schedule that is due; answers the number of jobs run, or
// kClockUnavailable (and changes nothing) when the clock gave no minute.
// after: the application's entry after each job.
int64_t scheduler_tick(const Memory& m, uint64_t console_channel, uint64_t clock_channel,
                       ScheduledJobs jobs, AfterEntry after = nullptr);
// "schedule " + name + " started" LF in one console write.
void scheduler_log_start(const Memory& m, uint64_t console_channel, uint64_t index);
// The start line, the low area cleared, the job RequestExchange, then the
// schedule's job, whose result and faults are ignored, the application's
// after entry and the stack the job used zero-filled; answers 0.
int64_t scheduler_run_job(const Memory& m, uint64_t console_channel, uint64_t index,
                          ScheduledJobs jobs, AfterEntry after = nullptr);

}  // namespace vh
