// Pages of the tests' own, written with the framework's page view as a page
// of the application would be: a people list with its add action (the shape
// of the People pages), a dashboard that shows whatever frame the query
// asks for, and handlers that exercise one framework step each.
#pragma once

#include "web/page.hpp"

namespace vh::test {

// GET "/entities": the live people, or the notice when the list cannot be read.
web::Answer people_page(web::Page& p);
// POST "/entities/new": one person from name, kind and notes.
web::Answer person_add(web::Page& p);
// GET "/frame?nav=N": an empty page with navigation code N.
web::Answer frame_page(web::Page& p);

// Every route of the test pages.
extern const web::RouteTable kTestRoutes;

}  // namespace vh::test
