// Test and benchmark helper: the statement catalogs and the schema script read
// from the source tree, and a small database on which catalog statements run
// with parameters bound by their names "$p0", "$p1", ...
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vh::testing {

inline std::string source_file_text(const std::string& relative) {
  std::ifstream in(std::string(VARNHOLT_SOURCE_DIR) + "/" + relative, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The statements of one catalog file, by index. A statement follows a marker
// line "-- R<index>" (or "-- W<index>"), optionally followed by a space and a
// description, and runs to the next marker. Markers out of sequence throw.
inline std::vector<std::string> load_catalog(const std::string& relative, char letter) {
  const std::string marker = std::string("-- ") + letter;
  std::vector<std::string> statements;
  std::istringstream lines(source_file_text(relative));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(marker, 0) == 0 && line.size() > marker.size() &&
        line[marker.size()] >= '0' && line[marker.size()] <= '9') {
      const std::string number = line.substr(marker.size(), line.find(' ', marker.size()) - marker.size());
      if (std::stoul(number) != statements.size()) throw std::runtime_error("marker out of order: " + line);
      statements.emplace_back();
    } else if (!statements.empty()) {
      statements.back() += line + "\n";
    }
  }
  return statements;
}

inline const std::vector<std::string>& read_catalog() {
  static const std::vector<std::string> statements = load_catalog("host/sql/read_catalog.sql", 'R');
  return statements;
}

inline const std::vector<std::string>& write_catalog() {
  static const std::vector<std::string> statements = load_catalog("host/sql/write_catalog.sql", 'W');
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

// A fresh in-memory database with the schema script applied.
class CatalogDb {
 public:
  CatalogDb() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("open failed");
    exec(source_file_text("host/sql/schema.sql"));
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
    const bool insert = write_catalog().at(index).rfind("INSERT", 0) == 0;
    answer.row_id = (insert && answer.changes != 0) ? sqlite3_last_insert_rowid(db_) : 0;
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
