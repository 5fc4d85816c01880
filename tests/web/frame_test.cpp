// The page frame in process: the navigation and the current page, the frame
// around a page with and without navigation, and an answer too large for its
// buffers, which is refused whole.
#include <gtest/gtest.h>

#include <string>

#include "web/test_pages.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

class Frame : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    use_routes(kTestRoutes);
    cookies = session_for(1) + "; " + csrf_cookie();
  }
  // The frame's nav element, "" when there is none.
  std::string nav_of(int code) {
    const Reply r = get("/frame?nav=" + std::to_string(code), cookies);
    EXPECT_EQ(r.status, 200);
    body = r.body;
    const size_t from = r.body.find("<nav");
    if (from == std::string::npos) return "";
    return r.body.substr(from, r.body.find("</nav>") + 6 - from);
  }
  std::string cookies;
  std::string body;
};

constexpr char kLinks[] =
    "<a href=/dashboard>Dashboard</a><a href=/offers>Offers</a><a href=/accounts>Accounts</a>"
    "<a href=/cards>Cards</a><a href=/institutions>Banks</a><a href=/entities>People</a>"
    "<a href=/eligibility>Eligibility</a><a href=/history>History</a><a href=/reminders>Reminders</a>";

// The links with the one of href marked current.
std::string marked(const std::string& href) {
  std::string links = kLinks;
  const std::string a = "<a href=" + href + ">";
  links.replace(links.find(a), a.size(), "<a href=" + href + " aria-current=page>");
  return "<nav class=site>" + links + "</nav>";
}

TEST_F(Frame, TheNavigationMarksTheCurrentPage) {
  const struct {
    int code;
    const char* href;
  } cases[] = {{1, "/dashboard"}, {2, "/offers"},     {3, "/accounts"}, {8, "/cards"},     {4, "/institutions"},
               {5, "/entities"},  {6, "/eligibility"}, {7, "/history"},  {14, "/reminders"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(nav_of(c.code), marked(c.href));
    EXPECT_NE(body.find("<main>"), std::string::npos);
  }
  // Settings, Types, Password and Sending have no link of their own.
  for (int code : {10, 11, 12, 13}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(nav_of(code), std::string("<nav class=site>") + kLinks + "</nav>");
  }
}

TEST_F(Frame, APageWithNavigationCarriesTheSignOutFormAndOneWithoutItNone) {
  nav_of(5);
  const std::string token = csrf_token();
  EXPECT_NE(body.find("</nav><button id=theme type=button data-orv-theme>Theme</button>"
                      "<form class=inline method=post action=/logout><input type=hidden name=csrf value=" +
                      token + "><button>Log out</button></form></header><main>"),
            std::string::npos);
  EXPECT_EQ(body.rfind("<!doctype html><html lang=en><head><meta charset=utf-8>"
                       "<meta name=viewport content='width=device-width,initial-scale=1'>"
                       "<title>Frame &middot; Varnholt</title><link rel=icon href='/static/mark-16.png'><style>",
                       0),
            0u);
  EXPECT_NE(body.find("</style><script>"), std::string::npos);
  EXPECT_NE(body.find("</script></head><body><header>"), std::string::npos);

  EXPECT_EQ(nav_of(0), "");
  EXPECT_EQ(body.find("action=/logout"), std::string::npos);
  EXPECT_NE(body.find("<button id=theme type=button data-orv-theme>Theme</button></header><main class=one>"),
            std::string::npos);
}

TEST_F(Frame, AnAnswerThatOverflowsItsBuffersIsRefusedWhole) {
  const Reply full = get("/big?over=0", cookies);
  EXPECT_EQ(full.status, 200);
  EXPECT_EQ(full.body.size(), std::stoull(full.header("Content-Length")));
  EXPECT_NE(full.body.find("</footer></body></html>"), std::string::npos);

  for (const char* target : {"/big?over=1", "/long-header"}) {
    SCOPED_TRACE(target);
    const Reply r = get(target, cookies);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("X-Host-Refusal"), "the response does not fit the span the host gave it");
  }
  // The request after it is served as usual.
  EXPECT_EQ(get("/dashboard", cookies).status, 200);
}

}  // namespace
}  // namespace vh::test
