// The application's request entry (a RequestEntry of the service's contract),
// defined by the web framework and called by the service once per request with
// nothing but the working memory.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

int64_t route_request(const Memory& m);

}  // namespace vh
