// Runs SQL against a database file, for browser tests that set up, age or
// read rows of a running program's database (SQLite lets a second process in
// between the program's statements):
//   sql_run <database file> <sql>
// prints every row the statements give, its cells joined by "|", one row a
// line; a failure prints SQLite's message and exits with 1.
#include <sqlite3.h>

#include <iostream>

namespace {

constexpr int kBusyTimeoutMs = 5'000;

int print_row(void*, int columns, char** cells, char**) {
  for (int c = 0; c < columns; ++c) std::cout << (c == 0 ? "" : "|") << (cells[c] != nullptr ? cells[c] : "");
  std::cout << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sql_run <database file> <sql>\n";
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::cerr << "sql_run: " << argv[1] << ": " << sqlite3_errmsg(db) << '\n';
    sqlite3_close(db);
    return 1;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, argv[2], &print_row, nullptr, &error);
  if (rc != SQLITE_OK) std::cerr << "sql_run: " << (error != nullptr ? error : sqlite3_errstr(rc)) << '\n';
  sqlite3_free(error);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}
