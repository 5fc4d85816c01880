// The route table: every signed-in route of the application and its handler,
// in the order the router tries them.
#pragma once

#include "web/page.hpp"

namespace vh::pages {

extern const RouteTable kRoutes;

}  // namespace vh::pages
