// A text built in the arena within its capacity: whole pieces in order, and
// once one piece did not fit, nothing more, so a text either fits whole or
// says it does not.
#include "web/arena_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

class ArenaTextTest : public WebFixture {
 protected:
  std::string bytes(const web::ArenaText& t) const {
    const web::Bytes b = t.bytes();
    return std::string(reinterpret_cast<const char*>(mem().bytes(b.address, b.length)), b.length);
  }
};

TEST_F(ArenaTextTest, PiecesGoInWholeUntilOneDoesNotFitAndNothingAfterIt) {
  ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  web::ArenaText t(mem(), 12);
  t.append("k=").append_unsigned(0).append(",").append_unsigned(18446744073709551615u);
  EXPECT_FALSE(t.fits());
  EXPECT_EQ(bytes(t), "k=0,");
  t.append("x");  // would fit, but the text is already cut
  EXPECT_EQ(bytes(t), "k=0,");

  web::ArenaText exact(mem(), 8);
  exact.append("ab").append_unsigned(123456);
  EXPECT_TRUE(exact.fits());
  EXPECT_EQ(bytes(exact), "ab123456");
  exact.append("");
  EXPECT_TRUE(exact.fits());
  exact.append_unsigned(7);
  EXPECT_FALSE(exact.fits());
  EXPECT_EQ(bytes(exact), "ab123456");
}

}  // namespace
}  // namespace vh::test
