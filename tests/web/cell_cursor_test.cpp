// The cells of a result read in any order, within a row and across rows: each
// is its own, whichever cell was located before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "web/page.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

class CellCursor : public WebFixture {};

TEST_F(CellCursor, EveryCellIsItsOwnInWhateverOrderTheyAreRead) {
  SqliteFile(database_path())
      .run("INSERT INTO entities (id, name, kind, notes) VALUES (1, 'a', 'person', 'one'), (2, 'bb', 'firm', ''),"
           "(3, 'ccc', 'person', 'the third row''s notes, longer than a word')");
  ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  web::Page p(mem());
  ASSERT_TRUE(p.read(stmt::R34_people_list));
  const std::string expected[3][4] = {{"1", "a", "person", "one"}, {"2", "bb", "firm", ""},
                                      {"3", "ccc", "person", "the third row's notes, longer than a word"}};
  // Backwards inside a row, on to a later row, back to an earlier one, past the end.
  const uint64_t order[][2] = {{2, 3}, {2, 0}, {2, 2}, {0, 1}, {1, 3}, {1, 1}, {0, 3}, {0, 0}, {2, 1}, {1, 0}};
  for (const auto& [row, col] : order) {
    SCOPED_TRACE(testing::Message() << "row " << row << " column " << col);
    const web::Bytes cell = p.cell_text(row, col);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem().bytes(cell.address, cell.length)), cell.length),
              expected[row][col]);
  }
  EXPECT_EQ(p.cell_length(3, 0), 0u);
  EXPECT_EQ(p.cell_int(1, 0), 2);
}

}  // namespace
}  // namespace vh::test
