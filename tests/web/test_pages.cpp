#include "web/test_pages.hpp"

#include <algorithm>
#include <string>

#include "core/buffer.hpp"

namespace vh::test {
namespace {

using namespace vh::web;

constexpr TextField kName{"name", kShortTextBytes, "Name"};
constexpr TextField kKind{"kind", kShortTextBytes, "Kind"};
constexpr TextField kNotes{"notes", kLongTextBytes, "Notes"};

// GET "/dashboard": a page of the dashboard's frame.
Answer dashboard_page(Page& p) {
  p.begin("Dashboard", Nav::kDashboard);
  p.html("<h2>Dashboard</h2>");
  return p.end();
}

// GET "/big?over=N": the frame filled with "x" to N bytes past what the page
// body holds once the footer is in (0: exactly full).
Answer big_page(Page& p) {
  p.begin("Big", Nav::kNone);
  const ByteBufferView body(p.memory(), RequestState(p.memory()).page_body());
  const uint64_t before = body.length();
  page_footer(p.memory());
  const uint64_t footer = body.length() - before;
  body.set_length(before);
  const uint64_t n = body.remaining() - footer + static_cast<uint64_t>(p.query_int("over"));
  const std::string chunk(1 << 20, 'x');
  for (uint64_t done = 0; done < n;) {
    const uint64_t piece = std::min<uint64_t>(chunk.size(), n - done);
    p.html(std::string_view(chunk.data(), piece));
    done += piece;
  }
  return p.end();
}

// GET "/long-header": a header line longer than the header lines hold.
Answer long_header_page(Page& p) {
  p.begin("Header", Nav::kNone);
  p.header("X-Long", std::string(2'100, 'h'));
  return p.end();
}

// POST "/test/sign-in": starts a session for user 7 and goes to the dashboard.
Answer sign_in(Page& p) {
  session_start(p.memory(), 7);
  return p.redirect("/dashboard");
}

// POST "/test/sign-out": the cookie that ends a session.
Answer sign_out(Page& p) {
  set_cookie(p.memory(), "sid", Bytes{}, 0);
  return p.redirect("/login");
}

}  // namespace

Answer people_page(Page& p) {
  p.begin("People", Nav::kPeople);
  p.html("<h2>People</h2>");
  if (!p.read(stmt::R34_people_list)) {
    p.list_unreadable();
  } else if (p.rows() == 0) {
    p.html("<p class=none>Nobody yet.</p>");
  } else {
    p.html("<table><tbody>");
    for (uint64_t r = 0; r < p.rows(); ++r) {
      p.html("<tr><td class=name>");
      p.cell(r, 1);
      p.html("</td><td>");
      p.cell(r, 2);
      p.html("</td></tr>");
    }
    p.html("</tbody></table>");
  }
  return p.end();
}

Answer person_add(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const Text name = p.form_text(kName), kind = p.form_text(kKind), notes = p.form_text(kNotes);
  if (p.any_field_refused()) return p.not_saved_field();
  if (name.has_value()) {
    const Written w = p.write(stmt::W51_add_a_person, name, kind, notes);
    if (!w.ok) return p.write_refused();
    p.log("entities added, id ", w.new_id);
  }
  return p.redirect("/entities");
}

Answer frame_page(Page& p) {
  p.begin("Frame", static_cast<Nav>(p.query_int("nav")));
  return p.end();
}

const RouteTable kTestRoutes = {
    {kGet, "/dashboard", &dashboard_page},
    {kGet, "/entities", &people_page},
    {kPost, "/entities/new", &person_add},
    {kGet, "/frame", &frame_page},
    {kGet, "/big", &big_page},
    {kGet, "/long-header", &long_header_page},
    {kPost, "/test/sign-in", &sign_in},
    {kPost, "/test/sign-out", &sign_out},
};

}  // namespace vh::test
