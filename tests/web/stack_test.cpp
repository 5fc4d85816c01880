// What a request's frames leave on the stack: a page whose frames wrote a
// marker (a stand-in for a secret some frame held) leaves none of it there
// once it is answered, since the loop has the host zero-fill the stack below
// it down to the application's stack limit after every connection. Without a
// limit the host wipes nothing, and the marker is found: the test sees it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/host.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

using namespace vh::web;

constexpr uint64_t kMarkerWord = 0x3772656B72614DA5ULL;
// The page takes this much of the stack and marks its deepest part, below
// where the calls made once it has returned reach.
constexpr size_t kTakenBytes = 262'144;
constexpr size_t kMarkedBytes = 65'536;
// A run of this many marker words counts as the marker: a lone word could
// be a constant spilled from a register.
constexpr size_t kRunWords = 8;

// GET "/deep": a small page, answered after its frame filled an area deep in
// the stack with the marker.
Answer deep_page(Page& p) {
  auto* area = static_cast<volatile uint64_t*>(__builtin_alloca(kTakenBytes));
  for (size_t i = 0; i < kMarkedBytes / 8; ++i) area[i] = kMarkerWord;
  p.begin("Deep", Nav::kNone);
  p.html("<p>deep</p>");
  return p.end();
}

const RouteTable kDeepRoutes = {{kGet, "/deep", &deep_page}};

// The runs of marker words in [from, to) (each stretch of kRunWords or more
// counts once), read as plain memory: part of it lies below the reader's own
// frame, where the frames that returned were.
[[gnu::noinline, gnu::no_sanitize_address]] size_t marker_runs(uintptr_t from, uintptr_t to) {
  size_t runs = 0, words = 0;
  for (uintptr_t at = (from + 7) & ~uintptr_t{7}; at + 8 <= to; at += 8) {
    words = *reinterpret_cast<const volatile uint64_t*>(at) == kMarkerWord ? words + 1 : 0;
    if (words == kRunWords) ++runs;
  }
  return runs;
}

class RequestStack : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    use_routes(kDeepRoutes);
    cookies = session_for(1) + "; " + csrf_cookie();
  }
  void TearDown() override {
    host::set_application_stack_limit(0);
    WebFixture::TearDown();
  }
  std::string cookies;
};

TEST_F(RequestStack, APageWhoseFramesWroteAMarkerLeavesNoneOnTheStackOnceAnswered) {
  // The application's budget below this frame, as the process entry gives it.
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t limit = here - kApplicationStackBytes;

  host::set_application_stack_limit(0);
  Reply r = get("/deep", cookies);
  ASSERT_EQ(r.status, 200);
  EXPECT_GT(marker_runs(limit, here), 0u) << "with no limit the host wipes nothing";

  host::set_application_stack_limit(limit);
  r = get("/deep", cookies);
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<p>deep</p>"), std::string::npos);
  EXPECT_EQ(marker_runs(limit, here), 0u);
}

}  // namespace
}  // namespace vh::test
