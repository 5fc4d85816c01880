// The router: the application's request entry over a route table.
//
// It prepares the request (the request adapter, the CSRF token, the session),
// refuses with 400 a request it cannot read or whose Host header names
// another host than the program's own, answers the public rows, sends
// everybody who is not signed in to "/login", hands every other request to
// the handler the table names for its exact method and path, and answers the
// "Not found" page for the rest.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "web/page.hpp"

namespace vh::web {

// The request's result as response_finish gives it: 0 when the answer was
// recorded, 3 when it overflowed.
int64_t route_request(const Memory& m, const RouteTable& routes);

}  // namespace vh::web
