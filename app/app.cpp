// The application entry that the process entry calls once: the start-up
// sequence and the main loop, with a fault ending the process with its code.
#include "core/memory.hpp"
#include "service/loop/main_loop.hpp"
#include "web/request_entry.hpp"
#include "pages/reports/nightly_job.hpp"

namespace vh {
namespace {

// The job of each schedule, by index: the one schedule, "nightly", runs the
// nightly job.
constexpr ScheduledJob kScheduledJobs[] = {&nightly_job};

}  // namespace

int64_t service_main(uint8_t* memory, uint64_t size, const HostCallTable* calls,
                     uintptr_t stack_limit) {
  Memory m(memory, size, calls, stack_limit);
  try {
    return service_start(m, &route_request, kScheduledJobs);
  } catch (const Fault& f) {
    return f.value();
  }
}

}  // namespace vh
