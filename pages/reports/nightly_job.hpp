// The scheduled job of the schedule "nightly", run at minute 0 of every hour
// with nothing but the working memory (a ScheduledJob of the service's
// contract, handed to the service by the application's composition).
#pragma once

#include <cstdint>

#include "web/page.hpp"

namespace vh {

int64_t nightly_job(const Memory& m);

}  // namespace vh
