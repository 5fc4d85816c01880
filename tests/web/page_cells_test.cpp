// Cells through the page view: read in any order, kept past the statements
// that follow them, and day counts shown from a number already read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "web/page.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

class PageCells : public WebFixture {
 protected:
  // Every test starts with one plain GET request already begun, so the page view has a request to
  // work in; the assertion ends the test unless begin_request reports 1.
  void SetUp() override {
    WebFixture::SetUp();
    ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  }
  std::string text(web::Bytes b) const {
    return std::string(reinterpret_cast<const char*>(mem().bytes(b.address, b.length)), b.length);
  }
};

TEST_F(PageCells, ARowsCellsReadInAnyOrderAreItsOwn) {
  SqliteFile(database_path())
      .run("INSERT INTO entities (id, name, kind, notes) VALUES (1, 'a', 'person', 'one'), (2, 'bb', 'firm', ''),"
           "(3, 'ccc', 'person', 'three notes')");
  web::Page p(mem());
  ASSERT_TRUE(p.read(stmt::R34_people_list));
  const char* expected[3][4] = {{"1", "a", "person", "one"}, {"2", "bb", "firm", ""}, {"3", "ccc", "person", "three notes"}};
  // Rows and columns are visited in a mixed order with repeats, so reading one cell must leave the
  // others unchanged.
  for (uint64_t row : {0u, 1u, 2u, 1u, 0u, 2u}) {
    for (uint64_t col : {3u, 0u, 2u, 1u, 3u}) {
      SCOPED_TRACE(testing::Message() << "row " << row << " column " << col);
      EXPECT_EQ(text(p.cell_text(row, col)), expected[row][col]);
    }
  }
}

TEST_F(PageCells, AKeptCellOutlivesTheResultItCameFrom) {
  SqliteFile(database_path()).run("INSERT INTO entities (id, name) VALUES (3, 'Ada <L>'), (4, '')");
  web::Page p(mem());
  ASSERT_TRUE(p.read(stmt::R34_people_list));
  // The people by name: the empty name first.
  const web::Bytes empty = p.keep(0, 1);
  const web::Bytes name = p.keep(1, 1);
  // Asking to keep a cell far outside the result gives an empty span rather than a fault.
  const web::Bytes outside = p.keep(9, 9);
  // Reading another statement replaces the result, yet the spans kept above must still hold their
  // text.
  ASSERT_TRUE(p.read(stmt::R58_user_count));
  EXPECT_EQ(text(name), "Ada <L>");
  EXPECT_EQ(empty.length, 0u);
  EXPECT_EQ(outside.length, 0u);
  // The kept text goes into the body HTML-escaped, so "<" and ">" become entities.
  p.escaped(name);
  EXPECT_EQ(page_body(), "Ada &lt;L&gt;");
}

TEST_F(PageCells, DaysFromANumberReadAsTheCellsAre) {
  web::Page p(mem());
  const struct {
    int64_t days;
    const char* shown;
  } cases[] = {{0, "today"}, {1, "1 day"}, {-1, "1 day ago"}, {14, "14 days"}, {-30, "30 days ago"},
               {INT64_MIN, "9223372036854775808 days ago"}};
  std::string expected;
  for (const auto& c : cases) {
    p.relative_days(c.days);
    // The "|" after each call lets one comparison check every day text in its place.
    p.html("|");
    expected += std::string(c.shown) + "|";
  }
  EXPECT_EQ(page_body(), expected);
}

}  // namespace
}  // namespace vh::test
