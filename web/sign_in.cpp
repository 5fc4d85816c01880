// The sign-in pages and actions are not built yet: until they are, each
// answers the "Not found" page, so the program runs and the router's public
// rows have their handlers.
#include "web/sign_in.hpp"

namespace vh::web {

Answer page_login(Page& p, std::string_view, int64_t) { return p.not_found(); }
Answer page_setup(Page& p, std::string_view, int64_t) { return p.not_found(); }

int64_t user_count(Page& p) {
  if (!p.read(stmt::R58_user_count) || p.rows() == 0) return -1;
  return p.cell_int(0, 0);
}

Answer handle_setup_get(Page& p) { return p.not_found(); }
Answer handle_setup_post(Page& p) { return p.not_found(); }
Answer handle_login_post(Page& p) { return p.not_found(); }
Answer handle_logout_post(Page& p) { return p.not_found(); }

}  // namespace vh::web
