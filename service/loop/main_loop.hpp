// The service's spine: the start-up sequence with its exit codes and the
// main loop that polls, takes in, refuses or serves one connection per pass.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "host/api/exit_codes.hpp"
#include "service/contract/exchange.hpp"
#include "service/loop/serving.hpp"

namespace vh {

// Runs the start-up steps in order, then the main loop; answers the exit code.
// Faults travel out of it. jobs: the job of each schedule (none by default);
// after: the application's entry after each request and job (none by default).
int64_t service_start(const Memory& m, RequestEntry entry, ScheduledJobs jobs = {},
                      AfterEntry after = nullptr);
// The start-up steps before the main loop: 0 when the loop may start, else the exit code.
int64_t start_up_steps(const Memory& m);

int64_t run_service_host(const Memory& m, RequestEntry entry, uint64_t console_channel,
                         uint64_t network_channel, uint64_t clock_channel,
                         ScheduledJobs jobs = {}, AfterEntry after = nullptr);
uint64_t idle_tick_and_poll(const Memory& m, uint64_t console_channel, uint64_t clock_channel,
                            uint64_t network_channel, ScheduledJobs jobs = {},
                            AfterEntry after = nullptr);
void report_posture(const Memory& m, uint64_t console_channel, bool forwarded, bool loopback);
// Where the drain after a refusal that began at start ends, for a connection
// whose receive deadline is deadline (both ClockTicks).
int64_t drain_end(int64_t start, int64_t deadline);

}  // namespace vh
