#include "web/router.hpp"

#include "service/contract/exchange.hpp"
#include "web/sign_in.hpp"

namespace vh::web {
namespace {

// GET "/": the dashboard for a signed-in user, else the sign-in page.
Answer handle_root(Page& p) { return p.redirect(p.signed_in() ? "/dashboard" : "/login"); }

// GET "/login": the dashboard when signed in; setup while no login exists;
// else the sign-in page (also when the count could not be read).
Answer handle_login_get(Page& p) {
  if (p.signed_in()) return p.redirect("/dashboard");
  if (user_count(p) == 0) return p.redirect("/setup");
  return page_login(p, {}, kStatusOk);
}

// The rows every request may reach, tried first, signed in or not.
constexpr Route kPublicRoutes[] = {
    {kGet, "/", &handle_root},
    {kGet, "/login", &handle_login_get},
    {kPost, "/login", &handle_login_post},
    {kGet, "/setup", &handle_setup_get},
    {kPost, "/setup", &handle_setup_post},
    {kPost, "/logout", &handle_logout_post},
};

// A row's method against the request's: HEAD asks for what GET answers.
bool method_matches(RequestMethod row, RequestMethod request) {
  if (request == RequestMethod::kHead) request = RequestMethod::kGet;
  return request != RequestMethod::kOther && row == request;
}

template <typename Rows>
const Route* find_route(const Memory& m, const Rows& rows, RequestMethod method) {
  for (const Route& row : rows)
    if (method_matches(row.method, method) && path_equals(m, row.path)) return &row;
  return nullptr;
}

Answer route(Page& p, const RouteTable& routes) {
  const Memory& m = p.memory();
  const RequestMethod method = p.method();
  if (const Route* row = find_route(m, kPublicRoutes, method)) return row->handler(p);
  if (!p.signed_in()) return p.redirect("/login");
  if (const Route* row = find_route(m, routes, method)) return row->handler(p);
  return p.not_found();
}

}  // namespace

int64_t route_request(const Memory& m, const RouteTable& routes) {
  // A request that cannot be read, or that names another host (a name
  // rebound to the loopback address), gets an empty 400 before any cookie is
  // read or any handler runs.
  if (request_begin(m) != 1 || !host_is_own(m)) return response_finish(m, kStatusBadRequest, kContentKindText);
  csrf_ensure(m);
  session_user(m);
  Page p(m);
  return route(p, routes).result();
}

}  // namespace vh::web
