// A direct SQLite connection to a database file, for tests that set up rows
// or inspect what the program wrote.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace vh::test {

class SqliteFile {
 public:
  explicit SqliteFile(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK) << path; }
  ~SqliteFile() { sqlite3_close(db_); }
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  sqlite3* db() const { return db_; }

  // Runs one or more statements; a failure fails the test.
  void run(const std::string& sql) const {
    char* error = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
    sqlite3_free(error);
  }
  // Every cell of every row of one statement, joined by "|".
  std::string text(const std::string& sql) const {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    std::string out;
    bool first = true;
    while (sqlite3_step(st) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* cell = sqlite3_column_text(st, c);
        out += std::string(first ? "" : "|") + (cell ? reinterpret_cast<const char*>(cell) : "");
        first = false;
      }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace vh::test
