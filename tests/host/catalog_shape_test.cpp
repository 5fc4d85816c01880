// Prepares every statement of both catalogs against a fresh schema and checks
// its shape: parameter names, parameter count, result columns, statement kind.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "support/sql_catalog.hpp"

namespace {

using vh::testing::CatalogDb;

// The four statement kinds; kind_of assigns one from the leading keyword of each statement text,
// and each table row states the one it expects.
enum class Kind { kSelect, kInsert, kUpdate, kDelete };

// One expected row per catalog statement. The rows must follow catalog order, all reads first and
// then all writes, because the test pairs row n with statement n.
struct Shape {
  // The test builds this name from the row's position, so a row inserted or dropped in the middle
  // fails at once instead of shifting every later comparison.
  const char* name;  // "R<index>" or "W<index>", in catalog order
  Kind kind;
  // Count of distinct parameters. It must equal both the catalog entry's parameter_count and the
  // count SQLite reports after prepare.
  int params;
  int columns;  // result columns; 0 for every write
};

// One-letter aliases keep four rows on a line in the table below.
constexpr Kind S = Kind::kSelect;
constexpr Kind I = Kind::kInsert;
constexpr Kind U = Kind::kUpdate;
constexpr Kind D = Kind::kDelete;

// clang-format off
constexpr std::array kShapes = {
  // Plain table reads: every row, then one row by id.
  Shape{"R0", S, 0, 5},   Shape{"R1", S, 1, 5},   Shape{"R2", S, 0, 5},   Shape{"R3", S, 1, 5},
  Shape{"R4", S, 0, 20},  Shape{"R5", S, 1, 20},  Shape{"R6", S, 0, 9},   Shape{"R7", S, 1, 9},
  Shape{"R8", S, 0, 19},  Shape{"R9", S, 1, 19},  Shape{"R10", S, 0, 8},  Shape{"R11", S, 1, 8},
  Shape{"R12", S, 0, 8},  Shape{"R13", S, 1, 8},  Shape{"R14", S, 0, 15}, Shape{"R15", S, 1, 15},
  Shape{"R16", S, 0, 7},  Shape{"R17", S, 1, 7},  Shape{"R18", S, 0, 11}, Shape{"R19", S, 1, 11},
  Shape{"R20", S, 0, 5},  Shape{"R21", S, 1, 5},  Shape{"R22", S, 0, 7},  Shape{"R23", S, 1, 7},
  Shape{"R24", S, 0, 10}, Shape{"R25", S, 1, 10}, Shape{"R26", S, 0, 4},  Shape{"R27", S, 1, 4},
  Shape{"R28", S, 0, 4},  Shape{"R29", S, 1, 4},  Shape{"R30", S, 0, 3},  Shape{"R31", S, 1, 3},
  Shape{"R32", S, 0, 3},  Shape{"R33", S, 1, 3},
  // Reads of the pages and reports.
  Shape{"R34", S, 0, 4},  Shape{"R35", S, 0, 4},  Shape{"R36", S, 0, 12}, Shape{"R37", S, 1, 19},
  Shape{"R38", S, 1, 2},  Shape{"R39", S, 1, 3},  Shape{"R40", S, 1, 11}, Shape{"R41", S, 0, 11},
  Shape{"R42", S, 1, 6},  Shape{"R43", S, 1, 5},  Shape{"R44", S, 0, 7},  Shape{"R45", S, 1, 14},
  Shape{"R46", S, 0, 12}, Shape{"R47", S, 1, 5},  Shape{"R48", S, 1, 10}, Shape{"R49", S, 0, 9},
  Shape{"R50", S, 0, 4},  Shape{"R51", S, 1, 6},  Shape{"R52", S, 1, 7},  Shape{"R53", S, 0, 7},
  Shape{"R54", S, 0, 6},  Shape{"R55", S, 1, 5},  Shape{"R56", S, 0, 10}, Shape{"R57", S, 0, 8},
  Shape{"R58", S, 0, 1},  Shape{"R59", S, 1, 2},  Shape{"R60", S, 1, 1},  Shape{"R61", S, 1, 1},
  Shape{"R62", S, 0, 2},  Shape{"R63", S, 1, 16}, Shape{"R64", S, 1, 2},  Shape{"R65", S, 0, 21},
  Shape{"R66", S, 0, 16}, Shape{"R67", S, 1, 6},  Shape{"R68", S, 0, 5},  Shape{"R69", S, 1, 13},
  Shape{"R70", S, 1, 7},  Shape{"R71", S, 0, 18}, Shape{"R72", S, 1, 7},  Shape{"R73", S, 1, 12},
  Shape{"R74", S, 0, 3},  Shape{"R75", S, 0, 3},  Shape{"R76", S, 0, 10}, Shape{"R77", S, 1, 2},
  Shape{"R78", S, 0, 1},  Shape{"R79", S, 1, 1},  Shape{"R80", S, 1, 2},  Shape{"R81", S, 1, 1},
  Shape{"R82", S, 1, 1},
  // The stored columns each edit page's save writes, for the fingerprint it carries.
  Shape{"R83", S, 1, 3},  Shape{"R84", S, 1, 3},  Shape{"R85", S, 1, 20}, Shape{"R86", S, 1, 10},
  Shape{"R87", S, 1, 9},  Shape{"R88", S, 1, 15}, Shape{"R89", S, 1, 10}, Shape{"R90", S, 1, 6},
  Shape{"R91", S, 1, 6},
  // Plain table writes: update every column, insert every column, delete by id.
  Shape{"W0", U, 5, 0},   Shape{"W1", I, 4, 0},   Shape{"W2", D, 1, 0},
  Shape{"W3", U, 5, 0},   Shape{"W4", I, 4, 0},   Shape{"W5", D, 1, 0},
  Shape{"W6", U, 20, 0},  Shape{"W7", I, 19, 0},  Shape{"W8", D, 1, 0},
  Shape{"W9", U, 9, 0},   Shape{"W10", I, 8, 0},  Shape{"W11", D, 1, 0},
  Shape{"W12", U, 19, 0}, Shape{"W13", I, 18, 0}, Shape{"W14", D, 1, 0},
  Shape{"W15", U, 8, 0},  Shape{"W16", I, 7, 0},  Shape{"W17", D, 1, 0},
  Shape{"W18", U, 8, 0},  Shape{"W19", I, 7, 0},  Shape{"W20", D, 1, 0},
  Shape{"W21", U, 15, 0}, Shape{"W22", I, 14, 0}, Shape{"W23", D, 1, 0},
  Shape{"W24", U, 7, 0},  Shape{"W25", I, 6, 0},  Shape{"W26", D, 1, 0},
  Shape{"W27", U, 11, 0}, Shape{"W28", I, 10, 0}, Shape{"W29", D, 1, 0},
  Shape{"W30", U, 5, 0},  Shape{"W31", I, 4, 0},  Shape{"W32", D, 1, 0},
  Shape{"W33", U, 7, 0},  Shape{"W34", I, 6, 0},  Shape{"W35", D, 1, 0},
  Shape{"W36", U, 10, 0}, Shape{"W37", I, 9, 0},  Shape{"W38", D, 1, 0},
  Shape{"W39", U, 4, 0},  Shape{"W40", I, 3, 0},  Shape{"W41", D, 1, 0},
  Shape{"W42", U, 4, 0},  Shape{"W43", I, 3, 0},  Shape{"W44", D, 1, 0},
  Shape{"W45", U, 3, 0},  Shape{"W46", I, 2, 0},  Shape{"W47", D, 1, 0},
  Shape{"W48", U, 3, 0},  Shape{"W49", I, 2, 0},  Shape{"W50", D, 1, 0},
  // Writes of the pages, the reminder queue and the sweeps.
  Shape{"W51", I, 3, 0},  Shape{"W52", U, 4, 0},  Shape{"W53", U, 1, 0},  Shape{"W54", I, 3, 0},
  Shape{"W55", U, 4, 0},  Shape{"W56", U, 1, 0},  Shape{"W57", I, 16, 0}, Shape{"W58", U, 16, 0},
  Shape{"W59", U, 2, 0},  Shape{"W60", U, 3, 0},  Shape{"W61", U, 2, 0},  Shape{"W62", U, 1, 0},
  Shape{"W63", I, 7, 0},  Shape{"W64", U, 7, 0},  Shape{"W65", U, 1, 0},  Shape{"W66", I, 13, 0},
  Shape{"W67", U, 9, 0},  Shape{"W68", U, 3, 0},  Shape{"W69", U, 1, 0},  Shape{"W70", I, 6, 0},
  Shape{"W71", U, 1, 0},  Shape{"W72", I, 6, 0},  Shape{"W73", U, 7, 0},  Shape{"W74", U, 1, 0},
  Shape{"W75", I, 11, 0}, Shape{"W76", U, 11, 0}, Shape{"W77", U, 2, 0},  Shape{"W78", U, 1, 0},
  Shape{"W79", U, 1, 0},  Shape{"W80", I, 5, 0},  Shape{"W81", U, 1, 0},  Shape{"W82", I, 7, 0},
  Shape{"W83", U, 7, 0},  Shape{"W84", U, 2, 0},  Shape{"W85", U, 1, 0},  Shape{"W86", I, 3, 0},
  Shape{"W87", U, 1, 0},  Shape{"W88", I, 5, 0},  Shape{"W89", U, 1, 0},  Shape{"W90", U, 1, 0},
  Shape{"W91", I, 0, 0},  Shape{"W92", I, 0, 0},  Shape{"W93", I, 0, 0},  Shape{"W94", D, 0, 0},
  Shape{"W95", I, 2, 0},  Shape{"W96", U, 2, 0},  Shape{"W97", I, 2, 0},  Shape{"W98", D, 1, 0},
  Shape{"W99", D, 0, 0},  Shape{"W100", I, 1, 0}, Shape{"W101", D, 1, 0}, Shape{"W102", D, 0, 0},
  Shape{"W103", I, 2, 0}, Shape{"W104", U, 2, 0}, Shape{"W105", U, 2, 0}, Shape{"W106", U, 2, 0},
  Shape{"W107", U, 5, 0}, Shape{"W108", I, 0, 0}, Shape{"W109", U, 2, 0}, Shape{"W110", I, 3, 0},
  Shape{"W111", U, 3, 0},
};
// clang-format on

constexpr int kReadStatements = 92;
// 92 reads plus 112 writes gives the 204 rows that kShapes must hold; the test asserts both sizes
// before the loop.
constexpr int kWriteStatements = 112;

// The match is by case-sensitive prefix, since rfind with position 0 only finds the keyword at the
// very start. A statement that begins with a comment, a WITH clause or a lowercase keyword
// therefore gets no kind.
Kind kind_of(const std::string& text) {
  if (text.rfind("SELECT", 0) == 0) return Kind::kSelect;
  if (text.rfind("INSERT", 0) == 0) return Kind::kInsert;
  if (text.rfind("UPDATE", 0) == 0) return Kind::kUpdate;
  if (text.rfind("DELETE", 0) == 0) return Kind::kDelete;
  // The test goes on after ADD_FAILURE, so a Kind is still returned, and the comparison with the
  // table's kind then reports too.
  ADD_FAILURE() << "statement of no known kind: " << text;
  return Kind::kSelect;
}

// Each row n below reads.size() is checked against read statement n, and every later row against
// write statement n - reads.size(). For example, row 95 is "W3", write index 3.
TEST(StatementCatalogs, EveryStatementPreparesWithTheShapeOfTheTable) {
  namespace db_catalog = vh::host::db;
  // Preparing resolves every table and column name against the schema this handle holds, so a
  // statement that names a missing column fails to prepare.
  const CatalogDb db;
  // As many parameter-name slots as the largest parameter count.
  EXPECT_EQ(db_catalog::kReadCatalog.name_slots, 1u);
  // Twenty slots for writes because W6 has the largest parameter count, 20. Reads need one slot
  // because no read takes more than one parameter.
  EXPECT_EQ(db_catalog::kWriteCatalog.name_slots, 20u);
  const auto& reads = vh::testing::read_catalog();
  const auto& writes = vh::testing::write_catalog();
  // These sizes are asserted, not just expected, because the loop indexes reads and writes by
  // them.
  ASSERT_EQ(static_cast<int>(reads.size()), kReadStatements);
  ASSERT_EQ(static_cast<int>(writes.size()), kWriteStatements);
  ASSERT_EQ(kShapes.size(), reads.size() + writes.size());

  // Tallied by the table's kind, then compared with fixed totals after the loop, so adding a row
  // also means changing those totals.
  std::map<Kind, int> counts;
  for (std::size_t n = 0; n < kShapes.size(); ++n) {
    const Shape& shape = kShapes[n];
    const bool is_read = n < reads.size();
    const std::string expected_name =
        std::string(is_read ? "R" : "W").append(std::to_string(is_read ? n : n - reads.size()));
    // ASSERT rather than EXPECT: once one name is off, every later row would be compared with the
    // wrong statement.
    ASSERT_EQ(expected_name, shape.name) << "table out of order";
    const std::string& text = is_read ? reads[n] : writes[n - reads.size()];
    // Labels every failure that follows with the row's name, such as "R37".
    SCOPED_TRACE(shape.name);
    // The catalog index is the same index within its own catalog: n for reads and n - reads.size()
    // for writes.
    const auto entry = db_catalog::catalog_entry(is_read ? db_catalog::kReadCatalog : db_catalog::kWriteCatalog,
                                                 static_cast<std::uint32_t>(is_read ? n : n - reads.size()));
    EXPECT_NE(entry.text_length, 0u);
    EXPECT_EQ(entry.parameter_count, static_cast<std::uint32_t>(shape.params));
    // Only inserts carry the row-id flag; every select, update and delete has it at 0.
    EXPECT_EQ(entry.row_id_flag, shape.kind == Kind::kInsert ? 1u : 0u);

    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    // A length of -1 reads up to the terminating NUL, and tail is left pointing just past the
    // first complete statement.
    ASSERT_EQ(sqlite3_prepare_v2(db.handle(), text.c_str(), -1, &st, &tail), SQLITE_OK)
        << sqlite3_errmsg(db.handle());
    // One statement per entry: nothing but white space after it.
    EXPECT_EQ(std::string(tail).find_first_not_of(" \n"), std::string::npos);
    // Parameters are exactly "$p0" .. "$p<n-1>", each used (in any order).
    EXPECT_EQ(sqlite3_bind_parameter_count(st), shape.params);
    // SQLite gives one index to each distinct name, so "$p0" used twice counts once. With the
    // count equal to params and each "$p<i>" found, no other name can be present.
    for (int i = 0; i < shape.params; ++i) {
      EXPECT_NE(sqlite3_bind_parameter_index(st, ("$p" + std::to_string(i)).c_str()), 0) << i;
    }
    // Writes return no columns, so every W row must show 0 here.
    EXPECT_EQ(sqlite3_column_count(st), shape.columns);
    // SQLite must report every read as read-only and no write as read-only.
    EXPECT_EQ(sqlite3_stmt_readonly(st) != 0, is_read);
    // Finalized each time round, before the next statement is prepared on the same handle.
    sqlite3_finalize(st);

    const Kind kind = kind_of(text);
    EXPECT_EQ(kind, shape.kind);
    // Reads must be exactly the SELECT statements and writes never start with SELECT.
    EXPECT_EQ(is_read, kind == Kind::kSelect);
    ++counts[shape.kind];
  }
  // 92 selects, 38 inserts, 52 updates and 22 deletes make up the 204 rows. For deletes, the 17
  // per-table deletes plus W94, W98, W99, W101 and W102 give 22.
  EXPECT_EQ(counts[Kind::kSelect], 92);
  EXPECT_EQ(counts[Kind::kInsert], 38);
  EXPECT_EQ(counts[Kind::kUpdate], 52);
  EXPECT_EQ(counts[Kind::kDelete], 22);
}

}  // namespace
