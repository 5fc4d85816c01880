// Page::join: texts built in the request's arena from constants, bytes of the
// memory and numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "support/test_memory.hpp"
#include "web/page.hpp"

namespace vh {
namespace {

TEST(PageJoin, WritesEveryPieceInOrderAndNumbersInDecimal) {
  test::TestMemory t;
  const Memory& m = t.mem();
  // The arena's next-free word is set to the arena's start, so join has the whole arena to build
  // its texts in.
  web::RequestState(m).set_word(web::StateWord::kArenaNext, web_layout::kApplication.arena.offset);
  // The source bytes sit in the arena's last 8 bytes, away from where join writes from the start.
  const uint64_t at = web_layout::kApplication.arena.end() - 8;
  std::memcpy(t.raw(at), "bytes", 5);
  web::Page p(m);
  const struct {
    int64_t number;
    const char* decimal;
  } numbers[] = {{0, "0"}, {7, "7"}, {-1, "-1"}, {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
                 {std::numeric_limits<int64_t>::min(), "-9223372036854775808"}};
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.decimal);
    // The empty literal at the end must add nothing; with -1 the joined text is "a-1-bytes".
    const web::Bytes b = p.join({"a", web::Decimal{n.number}, std::string_view("-"), web::Bytes{at, 5}, ""});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.raw(b.address)), b.length),
              std::string("a") + n.decimal + "-bytes");
  }
}

}  // namespace
}  // namespace vh
