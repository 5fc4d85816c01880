// Test and benchmark helper: the statements of the built-in catalogs, and a
// small database made by their schema script on which catalog statements run
// with parameters bound by their names "$p0", "$p1", ...
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "host/db/catalog.hpp"

namespace vh::testing {

// The statements of a built-in catalog block, by index, as the channels run them.
inline std::vector<std::string> catalog_statements(const vh::host::db::CatalogBlock& block) {
  std::vector<std::string> statements;
  for (std::uint32_t i = 0; i < block.entry_count; ++i) {
    const auto entry = vh::host::db::catalog_entry(block, i);
    statements.emplace_back(vh::host::db::catalog_text(block, entry.text_offset), entry.text_length);
  }
  return statements;
}

inline const std::vector<std::string>& read_catalog() {
  static const std::vector<std::string> statements = catalog_statements(vh::host::db::kReadCatalog);
  return statements;
}

inline const std::vector<std::string>& write_catalog() {
  static const std::vector<std::string> statements = catalog_statements(vh::host::db::kWriteCatalog);
  return statements;
}

struct Null {};
using Param = std::variant<std::int64_t, std::string, Null>;
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

struct WriteAnswer {
  std::int64_t changes = 0;
  std::int64_t row_id = 0;
};

// A fresh in-memory database with the schema script applied, on the default
// VFS or the one named (fixed_clock.hpp's, for a today of the test's choice).
class CatalogDb {
 public:
  explicit CatalogDb(const char* vfs = nullptr) {
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs) != SQLITE_OK)
      throw std::runtime_error("open failed");
    exec(vh::host::db::catalog_text(vh::host::db::kWriteCatalog, vh::host::db::kWriteCatalog.schema_offset));
  }
  ~CatalogDb() { sqlite3_close(db_); }
  CatalogDb(const CatalogDb&) = delete;
  CatalogDb& operator=(const CatalogDb&) = delete;

  sqlite3* handle() const { return db_; }

  void exec(const std::string& sql) const {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "exec failed";
      sqlite3_free(error);
      throw std::runtime_error(message + " in: " + sql);
    }
  }

  // Plain SQL (fixtures and checks), every cell as text, NULL as "".
  Rows query(const std::string& sql, const std::vector<Param>& params = {}) const { return run(sql, params); }

  Rows read(int index, const std::vector<Param>& params = {}) const { return run(read_catalog().at(index), params); }

  WriteAnswer write(int index, const std::vector<Param>& params = {}) const {
    run(write_catalog().at(index), params);
    WriteAnswer answer;
    answer.changes = sqlite3_changes(db_);
    const bool row_id = vh::host::db::catalog_entry(vh::host::db::kWriteCatalog, index).row_id_flag == 1;
    answer.row_id = (row_id && answer.changes != 0) ? sqlite3_last_insert_rowid(db_) : 0;
    return answer;
  }

  // The first cell of the first row, "" without rows.
  std::string scalar(const std::string& sql) const {
    const Rows rows = query(sql);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
  }

 private:
  Rows run(const std::string& sql, const std::vector<Param>& params) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int slot = sqlite3_bind_parameter_index(st, ("$p" + std::to_string(i)).c_str());
      if (slot == 0) continue;
      if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
        sqlite3_bind_int64(st, slot, *number);
      } else if (const auto* text = std::get_if<std::string>(&params[i])) {
        sqlite3_bind_text(st, slot, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(st, slot);
      }
    }
    Rows rows;
    const int columns = sqlite3_column_count(st);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
      Row row;
      for (int c = 0; c < columns; ++c) {
        const unsigned char* cell = sqlite3_column_text(st, c);
        row.emplace_back(cell ? reinterpret_cast<const char*>(cell) : "");
      }
      rows.push_back(std::move(row));
    }
    const std::string error = sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    if (step != SQLITE_DONE) throw std::runtime_error(error + " in: " + sql);
    return rows;
  }

  sqlite3* db_ = nullptr;
};

}  // namespace vh::testing
