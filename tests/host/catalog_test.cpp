// The built-in catalogs as generated from host/sql/, and the generator's
// refusal of malformed catalog files.
#include "host/db/catalog.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/api/catalog_bounds.hpp"
#include "support/query_records.hpp"

namespace vh::host::db {

// Generated from tests/host/sql/test_catalog.sql.
extern const CatalogBlock kTestCatalog;

namespace {

// Reads in binary so the bytes compare exactly. A missing file gives an empty string, which then
// fails the comparison it is used in.
std::string source_file(const std::string& relative) {
  std::ifstream in(std::string(VARNHOLT_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Checks both built-in catalogs: the fields of each entry against its own text, then the name
// slots and the embedded schema that close the block.
TEST(Catalog, EntriesAreDerivedFromTheStatementTexts) {
  for (const CatalogBlock* c : {&kReadCatalog, &kWriteCatalog}) {
    // An empty catalog would skip every check in the loop, so at least one entry is required.
    ASSERT_GT(c->entry_count, 0u);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < c->entry_count; ++i) {
      CatalogEntry e = catalog_entry(*c, i);
      SCOPED_TRACE(i);
      ASSERT_GT(e.text_length, 0u);
      std::string text = catalog_text(*c, e.text_offset);
      EXPECT_EQ(text.size(), e.text_length);  // NUL-terminated, no NUL inside
      // Reads never report a row id; a write that does is an INSERT.
      EXPECT_TRUE(e.row_id_flag == 0 || (c == &kWriteCatalog && text.find("INSERT") != std::string::npos));
      // The count is the highest parameter number plus one.
      if (e.parameter_count > 0) {
        // For example, a count of 4 requires "$p3" to appear in the text.
        EXPECT_NE(text.find("$p" + std::to_string(e.parameter_count - 1)), std::string::npos);
      }
      // No parameter numbered the count itself may appear followed by a space, comma, ")" or
      // newline. With a count of 4, "$p4," would fail.
      for (const char* after : {" ", ",", ")", "\n"})
        EXPECT_EQ(text.find("$p" + std::to_string(e.parameter_count) + after), std::string::npos);
      // The largest count over all entries decides how many name slots the block must carry.
      if (e.parameter_count > largest) largest = e.parameter_count;
    }
    // One slot per name "$p0" to "$p<largest-1>", so the write catalog, whose largest count is 20,
    // has 20 slots.
    EXPECT_EQ(c->name_slots, largest);
    // Slots are 8 bytes apart from an 8-aligned start. Slot i sits at names_offset + 8*i, so slot
    // 19 is 152 bytes in and holds "$p19".
    EXPECT_EQ(c->names_offset % 8, 0u);
    for (uint32_t i = 0; i < c->name_slots; ++i)
      EXPECT_EQ(std::string(catalog_text(*c, c->names_offset + 8 * i)), "$p" + std::to_string(i));
    // The schema file is embedded verbatim, byte for byte.
    EXPECT_EQ(std::string(catalog_text(*c, c->schema_offset)), source_file("host/sql/schema.sql"));
    // The schema comes last: its text plus one terminating NUL ends exactly at the block's size.
    EXPECT_EQ(c->schema_offset + source_file("host/sql/schema.sql").size() + 1, c->size);
  }
  // A few entries written out in full.
  CatalogEntry w1 = catalog_entry(kWriteCatalog, 1);
  // Four columns are inserted, so four parameters, and as an INSERT it reports a row id.
  EXPECT_EQ(w1.parameter_count, 4u);
  EXPECT_EQ(w1.row_id_flag, 1u);
  EXPECT_EQ(std::string(catalog_text(kWriteCatalog, w1.text_offset)),
            "INSERT INTO entities (name, kind, notes, is_deleted) VALUES ($p0, $p1, $p2, $p3)");
  EXPECT_EQ(catalog_entry(kReadCatalog, 0).parameter_count, 0u);
  // Entry texts begin right after the fixed-size entry table, and read entry 0's text is the first
  // of them.
  EXPECT_EQ(catalog_entry(kReadCatalog, 0).text_offset, kReadCatalog.entry_count * kCatalogEntrySize);
}

// The rows below, from kTestCatalog, show how the count and flag are derived. Count 3 comes from
// the highest number, $p2, not from five uses. The flag is set for a lowercase insert after a
// comment line and for an INSERT after WITH, but not for "INSERTED" inside a string literal. A
// {name} bound is replaced by its number.
TEST(Catalog, ParameterCountsAndRowIdFlagsComeFromTheText) {
  struct Expected {
    uint32_t parameters, row_id;
    std::string text;
  } expected[] = {
      {1, 1, "INSERT INTO entities (name) VALUES ($p0)"},
      {3, 0, "UPDATE entities SET name = $p2, notes = $p2 || $p0 WHERE id = $p1"},
      {2, 1, "-- a comment line first, then the insert\ninsert into settings (name, value) values ($p0, $p1)"},
      {1, 1, "WITH n(v) AS (SELECT $p0)\nINSERT INTO settings (name) SELECT v FROM n"},
      {0, 0, "DELETE FROM settings WHERE name = 'INSERTED'"},
      {0, 0, "DELETE FROM settings WHERE length(value) > " + std::to_string(kSealedHalfCharsMax) + " + 1"},
  };
  ASSERT_EQ(kTestCatalog.entry_count, std::size(expected));
  // Three slots, because the largest parameter count in the test catalog is 3.
  EXPECT_EQ(kTestCatalog.name_slots, 3u);
  for (uint32_t i = 0; i < kTestCatalog.entry_count; ++i) {
    CatalogEntry e = catalog_entry(kTestCatalog, i);
    EXPECT_EQ(e.parameter_count, expected[i].parameters) << i;
    EXPECT_EQ(e.row_id_flag, expected[i].row_id) << i;
    // Built with text_length so the comparison covers exactly the entry's stored length.
    EXPECT_EQ(std::string(catalog_text(kTestCatalog, e.text_offset), e.text_length), expected[i].text) << i;
  }
}

// Runs the generator on a catalog text; answers its exit code and error output.
std::pair<int, std::string> generate(const std::string& catalog, char letter) {
  // The catalog, the generated output and the error text all go into a temporary folder.
  test::TempFolder folder;
  std::ofstream(folder.path + "/c.sql") << catalog;
  // Each path is wrapped in single quotes. The arguments are the catalog file, the marker letter,
  // the schema file, the output file and kTest. Standard error is redirected into a file so its
  // message can be checked.
  std::string command = std::string("'") + VARNHOLT_SQL_CATALOG_TOOL + "' '" + folder.path + "/c.sql' " + letter +
                        " '" + VARNHOLT_SOURCE_DIR + "/host/sql/schema.sql' '" + folder.path + "/c.cpp' kTest 2>'" +
                        folder.path + "/err'";
  // std::system returns a wait status, not the exit code itself, so the code is decoded below.
  int status = std::system(command.c_str());
  std::ifstream err(folder.path + "/err");
  std::stringstream s;
  s << err.rdbuf();
  // -1 when the tool did not exit normally, for example when a signal ended it; otherwise its exit
  // code.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, s.str()};
}

// Each case runs the generator with letter R. An empty message means the file must be accepted;
// otherwise the tool must fail and its error output must contain the message.
TEST(Catalog, TheGeneratorRefusesMalformedFiles) {
  struct Case {
    const char* what;
    const char* text;
    const char* message;  // empty: accepted
  } cases[] = {
      {"well formed", "-- a comment\n\n-- R0 first\nSELECT 1\n\n-- R1\nSELECT $p0, $p1, $p0\n", ""},
      {"gap in the indexes", "-- R0\nSELECT 1\n-- R2\nSELECT 2\n", "marker index 2, expected 1"},
      {"not starting at 0", "-- R1\nSELECT 1\n", "marker index 1, expected 0"},
      {"marker of the other catalog", "-- R0\nSELECT 1\n-- W1\nSELECT 2\n", "malformed marker"},
      {"marker without its space", "-- R0\nSELECT 1\n--R1\nSELECT 2\n", "malformed marker"},
      {"leading zero", "-- R00\nSELECT 1\n", "malformed marker"},
      {"text glued to the index", "-- R0x\nSELECT 1\n", "malformed marker"},
      {"statement before a marker", "SELECT 1\n-- R0\nSELECT 2\n", "text before the first marker"},
      {"empty statement", "-- R0\n\n-- R1\nSELECT 1\n", "statement without text"},
      {"no statement", "-- only a comment\n", "no statement"},
      {"parameter gap", "-- R0\nSELECT $p0, $p2\n", "without a gap"},
      {"parameter leading zero", "-- R0\nSELECT $p01\n", "leading zero"},
      {"65 parameters", nullptr, "more than 64 parameters"},
      {"a bound named", "-- R0\nSELECT substr('x', {kSealedHalfCharsMax})\n", ""},
      {"a bound of no such name", "-- R0\nSELECT {kNoSuchBound}\n", "no bound named \"kNoSuchBound\""},
      {"a brace without its end", "-- R0\nSELECT {kSealedHalfCharsMax\n", "a \"{\" without its \"}\""},
      {"an end without its brace", "-- R0\nSELECT kSealedHalfCharsMax}\n", "a \"}\" without its \"{\""},
  };
  // Builds "SELECT $p0,...,$p64,1", which is 65 parameters, one over the limit of 64. The trailing
  // 1 keeps the final comma valid.
  std::string many = "-- R0\nSELECT ";
  for (int i = 0; i < 65; ++i) many += "$p" + std::to_string(i) + ",";
  many += "1\n";
  for (const Case& c : cases) {
    // The case with null text uses the 65-parameter statement built above.
    auto [code, error] = generate(c.text ? c.text : many, 'R');
    // An empty message means success is required, and the error output is printed only to explain
    // a failure.
    if (*c.message == '\0') {
      EXPECT_EQ(code, 0) << c.what << ": " << error;
    } else {
      EXPECT_NE(code, 0) << c.what;
      // A substring match, so the tool may put more text around the expected message.
      EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
  }
}

}  // namespace
}  // namespace vh::host::db
