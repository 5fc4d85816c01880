// The jobs the scheduler runs. A job is called with nothing but the working
// memory, after the low 64 KiB has been cleared and a job RequestExchange laid
// out; its result and any fault inside it are ignored.
#pragma once

#include <cstdint>
#include <span>

#include "core/memory.hpp"

namespace vh {

using ScheduledJob = int64_t (*)(const Memory& m);
// The job of each schedule, by schedule index; a schedule past the end (or a
// null entry) has no job.
using ScheduledJobs = std::span<const ScheduledJob>;

// The job of the schedule "nightly", defined with the reports.
int64_t nightly_job(const Memory& m);

}  // namespace vh
