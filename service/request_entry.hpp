// The application's request entry, defined by the web framework and called by
// the service host once per request with nothing but the working memory.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

// Results of the request entry besides 0 (an answer was written).
inline constexpr int64_t kEntryMalformedRequest = 1;
inline constexpr int64_t kEntryNoRoute = 2;
inline constexpr int64_t kEntryDidNotFit = 3;
inline constexpr int64_t kEntryLayoutCollides = 4;

int64_t route_request(const Memory& m);

}  // namespace vh
