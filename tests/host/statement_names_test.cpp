// The statements by name: every constant of the generated headers carries
// its statement's index and counts, checked against the catalog entries and,
// for a read's columns, against the database engine itself; and the
// generator refuses a catalog whose statements it cannot name or count.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/api/statements.hpp"
#include "host/db/catalog.hpp"
#include "support/query_records.hpp"
#include "support/sql_catalog.hpp"

namespace vh {
namespace {

using host::db::catalog_entry;
using host::db::kReadCatalog;
using host::db::kWriteCatalog;

// Checks the generated name tables against the catalogs. The sizes must match before any indexing,
// and each read's column count is compared with what SQLite reports for its prepared text.
TEST(StatementNames, EachCarriesItsIndexItsParametersAndAReadsColumns) {
  // These are ASSERTs because the loops below index both tables by the catalog count, so a size
  // mismatch must stop the test first.
  ASSERT_EQ(std::size(stmt::kReadStatements), kReadCatalog.entry_count);
  ASSERT_EQ(std::size(stmt::kWriteStatements), kWriteCatalog.entry_count);
  testing::CatalogDb db;
  const auto& reads = testing::read_catalog();
  for (uint32_t i = 0; i < kReadCatalog.entry_count; ++i) {
    // Labels each failure with its statement kind and index, such as R66.
    SCOPED_TRACE(::testing::Message() << 'R' << i);
    const ReadStatement& s = stmt::kReadStatements[i];
    EXPECT_EQ(s.index, i);
    EXPECT_EQ(s.parameters, catalog_entry(kReadCatalog, i).parameter_count);
    sqlite3_stmt* prepared = nullptr;
    // A failed prepare ends the test, so a null statement never reaches sqlite3_column_count.
    ASSERT_EQ(sqlite3_prepare_v2(db.handle(), reads[i].c_str(), -1, &prepared, nullptr), SQLITE_OK);
    EXPECT_EQ(s.columns, static_cast<uint64_t>(sqlite3_column_count(prepared)));
    // Each prepared statement is finalized inside its own pass of the loop.
    sqlite3_finalize(prepared);
  }
  for (uint32_t i = 0; i < kWriteCatalog.entry_count; ++i) {
    SCOPED_TRACE(::testing::Message() << 'W' << i);
    EXPECT_EQ(stmt::kWriteStatements[i].index, i);
    EXPECT_EQ(stmt::kWriteStatements[i].parameters, catalog_entry(kWriteCatalog, i).parameter_count);
  }
  // These spot checks pin named constants to fixed numbers, so a renumbered catalog fails even
  // when the tables agree with the catalog.
  EXPECT_EQ(stmt::R66_account_states.index, 66u);
  EXPECT_EQ(stmt::R66_account_states.columns, 16u);
  EXPECT_EQ(stmt::W57_open_an_account.parameters, 16u);
}

// Runs the generator with a names header; answers its exit code, the error
// output and the header.
struct Generated {
  // This is the tool's exit status, or -1 when the process did not exit normally.
  int code;
  std::string error, header;
};
// Writes the catalog to a temporary folder and runs the tool through the shell with every path
// single-quoted and stderr sent to a file. It then reads back err and c.hpp, and a file that was
// never written reads as empty.
Generated generate(const std::string& catalog, char letter) {
  test::TempFolder folder;
  std::ofstream(folder.path + "/c.sql") << catalog;
  std::string command = std::string("'") + VARNHOLT_SQL_CATALOG_TOOL + "' '" + folder.path + "/c.sql' " + letter +
                        " '" + VARNHOLT_SOURCE_DIR + "/host/sql/schema.sql' '" + folder.path + "/c.cpp' kTest '" +
                        folder.path + "/c.hpp' 2>'" + folder.path + "/err'";
  int status = std::system(command.c_str());
  auto text = [&](const std::string& name) {
    std::ifstream in(folder.path + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // A process killed by a signal gives -1, which a refused case still counts as nonzero.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text("err"), text("c.hpp")};
}

TEST(StatementNames, TheGeneratorNamesAndCountsOrRefuses) {
  struct Case {
    const char* what;
    char letter;
    const char* text;
    const char* expected;  // in the header, or in the error output when refused
    bool refused;
  } cases[] = {
      {"names from the descriptions", 'R',
       "-- R0 an account's rule-based  eligibility\nSELECT a, f(b, c), 'x, y' FROM t WHERE d IN (1, 2)\n",
       "ReadStatement R0_an_accounts_rule_based_eligibility{0, 0, 3};", false},
      {"a select list up to its end", 'R', "-- R0 one\nSELECT $p0, $p0 || ','\n", "R0_one{0, 1, 2};", false},
      {"writes take no column count", 'W', "-- W0 add one\nINSERT INTO t (a) VALUES ($p0)\n",
       "WriteStatement W0_add_one{0, 1};", false},
      {"a marker without a description", 'R', "-- R0\nSELECT 1\n", "gives its statement no name", true},
      {"a description without a letter", 'R', "-- R0 --\nSELECT 1\n", "gives its statement no name", true},
      {"a star in the list", 'R', "-- R0 all\nSELECT t.* FROM t\n", "cannot be counted", true},
      {"a read that is no SELECT", 'R', "-- R0 cte\nWITH n AS (SELECT 1) SELECT * FROM n\n", "cannot be counted",
       true},
  };
  for (const Case& c : cases) {
    Generated g = generate(c.text, c.letter);
    // Refused cases search the error output and accepted ones search the header, and each failure
    // prints the searched text.
    if (c.refused) {
      EXPECT_NE(g.code, 0) << c.what;
      EXPECT_NE(g.error.find(c.expected), std::string::npos) << c.what << ": " << g.error;
    } else {
      EXPECT_EQ(g.code, 0) << c.what << ": " << g.error;
      EXPECT_NE(g.header.find(c.expected), std::string::npos) << c.what << ": " << g.header;
    }
  }
}

}  // namespace
}  // namespace vh
