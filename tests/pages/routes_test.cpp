// The route table's rows: each names a handler, an exact path of the
// application's vocabulary and a method a route can have, and no two rows
// share both method and path (a later one could never be reached).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "pages/routes.hpp"

namespace vh::pages {
namespace {

TEST(RouteTable, EveryRowIsReachableAndExact) {
  std::set<std::pair<RequestMethod, std::string>> seen;
  for (const Route& row : kRoutes) {
    SCOPED_TRACE(std::string(row.path));
    EXPECT_NE(row.handler, nullptr);
    EXPECT_TRUE(row.method == kGet || row.method == kPost);
    ASSERT_FALSE(row.path.empty());
    EXPECT_EQ(row.path.front(), '/');
    EXPECT_EQ(row.path.find_first_of("?#%"), std::string::npos);
    EXPECT_TRUE(seen.emplace(row.method, std::string(row.path)).second) << "a second row of the same route";
  }
  // The public rows belong to the router, before the sign-in wall.
  for (const char* path : {"/", "/login", "/setup", "/logout"})
    for (RequestMethod method : {kGet, kPost}) EXPECT_EQ(seen.count({method, path}), 0u) << path;
}

}  // namespace
}  // namespace vh::pages
