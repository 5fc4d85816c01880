// A text written into a fixed area is bounded by that area's end: the largest
// text fits, one byte more is a bounds fault that leaves the place after the
// area untouched.
#include "service/text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "service/layout.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using service_layout::kWork;

TEST(AreaText, TheLargestTextFitsItsAreaAndOneByteMoreFaultsAtTheEdge) {
  test::TestMemory t;
  const Memory& m = t.mem();
  const uint64_t size = kWork.message.size;
  // The message area's neighbour, which a reason running on would overwrite.
  ASSERT_EQ(kWork.own_line.offset, kWork.message.end());
  m.fill(kWork.own_line.offset, 16, 0xAB);

  struct Case {
    const char* what;
    uint64_t written;  // text already in the area
    std::string text;
    int fault;
  } cases[] = {
      {"the whole area", 0, std::string(size, 'a'), 0},
      {"the whole area after what is there", size - 5, "12345", 0},
      {"one byte more", 0, std::string(size + 1, 'a'), 1},
      {"one byte more after what is there", size - 5, "123456", 1},
  };
  for (const Case& c : cases) {
    AreaText r(m, kWork.message, c.written);
    EXPECT_EQ(test::fault_of([&] { r.text(c.text); }), c.fault) << c.what;
    EXPECT_EQ(r.length(), c.fault == 0 ? size : c.written) << c.what;
    EXPECT_EQ(*t.raw(kWork.own_line.offset), 0xAB) << c.what;
  }
  // Numbers are bounded the same way: "1,000" needs five bytes.
  AreaText r(m, kWork.message, size - 4);
  EXPECT_EQ(test::fault_of([&] { r.grouped_decimal(1'000); }), 1);
  EXPECT_EQ(*t.raw(kWork.own_line.offset), 0xAB);
  AreaText fits(m, kWork.message, size - 5);
  fits.grouped_decimal(1'000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.raw(kWork.message.end() - 5)), 5), "1,000");
}

}  // namespace
}  // namespace vh
