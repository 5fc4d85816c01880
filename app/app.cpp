// The application entry that the process entry calls once: the start-up
// sequence and the main loop, with a fault ending the process with its code.
#include "core/memory.hpp"
#include "service/loop/main_loop.hpp"
#include "pages/reports/nightly_job.hpp"
#include "pages/routes.hpp"
#include "web/request.hpp"
#include "web/router.hpp"

namespace vh {
namespace {

// The job of each schedule, by index: the one schedule, "nightly", runs the
// nightly job.
constexpr ScheduledJob kScheduledJobs[] = {&nightly_job};

// The request entry: the framework's router over the pages' route table.
int64_t request_entry(const Memory& m) { return web::route_request(m, pages::kRoutes); }

}  // namespace

int64_t service_main(uint8_t* memory, uint64_t size, const HostCallTable* calls,
                     uintptr_t stack_limit) {
  Memory m(memory, size, calls, stack_limit);
  try {
    return service_start(m, &request_entry, kScheduledJobs, &web::clear_written);
  } catch (const Fault& f) {
    return f.value();
  }
}

}  // namespace vh
