// An edit form's fields written from the stash: the stored value escaped in
// its input or textarea, and a textarea's text kept whole when it begins
// with a line break, which the HTML parser would otherwise drop.
#include <gtest/gtest.h>

#include <string>

#include "web/page.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

class EditFields : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  }
  // Stashes the first person's name and notes, and answers what the page
  // writes for them.
  std::string fields(const std::string& name, const std::string& notes) {
    SqliteFile(database_path()).run("DELETE FROM entities");
    SqliteFile sql(database_path());
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(sql.db(), "INSERT INTO entities (name, notes) VALUES (?1, ?2)", -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, notes.data(), static_cast<int>(notes.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    web::Page p(mem());
    EXPECT_TRUE(p.read(stmt::R34_people_list));
    p.stash_text(0, 1, 2);
    p.stash_long_text(0, 3, 1);
    const size_t before = page_body().size();
    p.stashed_input("Name", "name=name required", 2);
    p.stashed_textarea("Notes", "name=notes rows=2", 1);
    return page_body().substr(before);
  }
};

TEST_F(EditFields, TheStoredValueStandsEscapedInItsField) {
  EXPECT_EQ(fields("It's <b>&", "a \"b\"\r\nc"),
            "<label>Name<input name=name required value='It&#39;s &lt;b&gt;&amp;'></label>"
            "<label>Notes<textarea name=notes rows=2>a &quot;b&quot;\r\nc</textarea></label>");
  EXPECT_EQ(fields("", ""), "<label>Name<input name=name required value=''></label>"
                            "<label>Notes<textarea name=notes rows=2></textarea></label>");
}

TEST_F(EditFields, ATextareaTextThatBeginsWithALineBreakGetsOneMore) {
  for (const char* notes : {"\r\nx", "\nx", "\rx", "\n"}) {
    SCOPED_TRACE(notes);
    EXPECT_EQ(fields("n", notes), std::string("<label>Name<input name=name required value='n'></label>"
                                              "<label>Notes<textarea name=notes rows=2>\n") +
                                      notes + "</textarea></label>");
  }
  EXPECT_NE(fields("n", " \nx").find("rows=2> \nx</textarea>"), std::string::npos);
}

}  // namespace
}  // namespace vh::test
