// The query kit, the stash and the row lookups over a real database file,
// through the page view's calls where a page would use them.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "service/contract/exchange.hpp"
#include "support/hex_text.hpp"
#include "web/page.hpp"
#include "web/query.hpp"
#include "web/stash.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

class QueryKit : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  }
  std::string text(web::Bytes b) const {
    return std::string(reinterpret_cast<const char*>(mem().bytes(b.address, b.length)), b.length);
  }
  web::Text put_text(const std::string& s) {
    const web::Bytes b = web::arena_copy(mem(), s);
    return {b.address, b.length, web::FieldState::kOk};
  }
};

TEST_F(QueryKit, AWriteAnswersItsChangesAndNewIdAndAReadItsRows) {
  web::Page p(mem());
  const web::Written added = p.write(stmt::W51_add_a_person, put_text("Ada"), "person", put_text(""));
  EXPECT_TRUE(added.ok);
  EXPECT_EQ(added.changed, 1);
  EXPECT_EQ(added.new_id, 1);
  const web::Written edited = p.write(stmt::W52_edit_a_person, "Ada L.", "person", "", int64_t{1});
  EXPECT_EQ((std::pair{edited.changed, edited.new_id}), (std::pair{int64_t{1}, int64_t{0}}));
  EXPECT_EQ(p.write(stmt::W52_edit_a_person, "x", "y", "z", 99).changed, 0);

  ASSERT_TRUE(p.read(stmt::R34_people_list));
  EXPECT_EQ(p.rows(), 1u);
  EXPECT_EQ(p.cols(), stmt::R34_people_list.columns);
  EXPECT_EQ(text(p.cell_text(0, 1)), "Ada L.");
  EXPECT_TRUE(p.cell_equals(0, 2, "person"));
  EXPECT_FALSE(p.cell_equals(0, 2, "persons"));
  EXPECT_FALSE(p.cell_equals(0, 2, "perso"));
}

TEST_F(QueryKit, AFailedStatementIsAValueWithNoRows) {
  // A count that is not the catalog's, through the bare kit.
  web::query_begin(mem(), stmt::R34_people_list.index, 1);
  web::query_bind_int(mem(), 1);
  EXPECT_EQ(web::query_run(mem(), false), 0);
  EXPECT_EQ(web::result_rows(mem()), 0u);
  EXPECT_EQ(web::result_cols(mem()), 0u);
  // A request that outgrows its area is not sent: it fails the same way.
  web::query_begin(mem(), stmt::W51_add_a_person.index, 3);
  for (int i = 0; i < 3; ++i) web::query_bind_text(mem(), std::string(30'000, 'x'));
  EXPECT_EQ(web::query_run(mem(), true), 0);
  EXPECT_EQ(SqliteFile(database_path()).text("SELECT count(*) FROM entities"), "0");
}

TEST_F(QueryKit, ATextTooLongForItsFieldIsNeverBound) {
  web::Page p(mem());
  const web::Text too_long{0, 0, web::FieldState::kTooLong};
  EXPECT_EQ(fault_of([&] { (void)p.write(stmt::W51_add_a_person, too_long, "", ""); }),
            static_cast<int>(FaultCode::kBounds));
  EXPECT_EQ(SqliteFile(database_path()).text("SELECT count(*) FROM entities"), "0");
}

TEST_F(QueryKit, OptionsCountsAndRowLookups) {
  SqliteFile(database_path())
      .run("INSERT INTO entities (id, name) VALUES (4, 'a'), (7, 'b<'), (9, 'c');"
           "INSERT INTO institutions (id, name) VALUES (1, 'Bank')");
  web::Page p(mem());
  p.options_from_query(stmt::R34_people_list, 7);
  EXPECT_EQ(page_body(), "<option value=4>a</option><option value=7 selected>b&lt;</option>"
                         "<option value=9>c</option>");
  EXPECT_EQ(p.count_rows(stmt::R34_people_list), 3u);
  EXPECT_EQ(p.count_rows(stmt::R58_user_count), 1u);
  // The account's offers: none, so the lookup finds nothing.
  EXPECT_EQ(p.find_row_by_id(stmt::R40_an_accounts_offers, 1, 1), -1);
  EXPECT_EQ(p.load_account_requirements(1), 0u);
  EXPECT_TRUE(p.offer_columns());
}

TEST_F(QueryKit, TheStashKeepsWholeTextsOfEveryReadersLengthByteForByte) {
  // 512 bytes of two- and three-byte characters, and 4,096 bytes of notes.
  std::string name;
  while (name.size() + 3 <= 510) name += "\xe2\x82\xac";  // 170 euro signs, 510 bytes
  name += "\xc3\xa9";                                     // and an e-acute: 512
  ASSERT_EQ(name.size(), 512u);
  std::string notes;
  for (int i = 0; notes.size() < 4'096; ++i) notes += static_cast<char>('!' + i % 90);
  web::Page p(mem());
  ASSERT_TRUE(p.write(stmt::W51_add_a_person, put_text(name), "person", put_text(notes)).ok);
  ASSERT_TRUE(p.read(stmt::R34_people_list));
  EXPECT_EQ(p.stash_text(0, 1, 11), 512u);
  EXPECT_EQ(p.stash_long_text(0, 3, 1), 4'096u);
  EXPECT_EQ(p.stash_int(0, 0, 7), 1);
  // Later statements replace the result; the stash keeps the values.
  ASSERT_TRUE(p.read(stmt::R58_user_count));
  EXPECT_EQ(text(p.stashed_bytes(11)), name);
  EXPECT_EQ(text(p.stashed_long_bytes(1)), notes);
  EXPECT_EQ(p.stashed_int(7), 1);
  // Saved back unchanged, the row is what it was.
  ASSERT_TRUE(p.write(stmt::W52_edit_a_person, p.stashed_bytes(11), "person", p.stashed_long_bytes(1), 1).ok);
  EXPECT_EQ(SqliteFile(database_path()).text("SELECT hex(name), length(notes) FROM entities"),
            hex_text(name, true) + "|4096");
  const uint64_t before = page_body().size();
  p.stashed_text(11);
  EXPECT_EQ(page_body().substr(before), name);  // nothing in it to escape
}

TEST_F(QueryKit, ALongerCellIsCutBeforeTheCharacterThatWouldNotFit) {
  std::string name;
  while (name.size() < 600) name += "\xe2\x82\xac";
  web::Page p(mem());
  ASSERT_TRUE(p.write(stmt::W51_add_a_person, put_text(name), "a<b", "").ok);
  ASSERT_TRUE(p.read(stmt::R34_people_list));
  EXPECT_EQ(p.stash_text(0, 1, 0), 510u);  // 170 whole characters
  EXPECT_EQ(text(p.stashed_bytes(0)), name.substr(0, 510));
  p.stash_text(0, 2, 1);
  const uint64_t before = page_body().size();
  p.stashed_text(1);
  EXPECT_EQ(page_body().substr(before), "a&lt;b");
  EXPECT_EQ(fault_of([&] { p.stash_text(0, 1, 12); }), static_cast<int>(FaultCode::kBounds));
}

TEST_F(QueryKit, TheRedirectToAnAccountPageIsBuiltInTheScratchBuffer) {
  EXPECT_EQ(web::redirect_to_account(mem(), 42), 0);
  EXPECT_EQ(header_lines(), "Location: /account?id=42\r\n");
  EXPECT_EQ(page_body(), "See other: /account?id=42");
  EXPECT_EQ(RequestExchange(mem()).get(ExchangeWord::kStatus), 303);
  ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  EXPECT_EQ(web::redirect_with_id(mem(), "/institution?id=", -7), 0);
  EXPECT_EQ(header_lines(), "Location: /institution?id=-7\r\n");
}

TEST_F(QueryKit, AScheduledJobRunsStatementsAndLogsThroughAPageOfItsOwn) {
  web::job_begin(mem());
  web::Page p(mem());
  const web::Written w = p.write(stmt::W99_sweep_expired_sessions);
  EXPECT_TRUE(w.ok);
  p.log("nightly: swept");
  EXPECT_NE(log_text().find(" | nightly: swept "), std::string::npos) << log_text();
  // It writes no page: whatever it appends only marks the answer it has none of.
  p.html("x");
  EXPECT_TRUE(web::overflowed(mem()));
}

}  // namespace
}  // namespace vh::test
