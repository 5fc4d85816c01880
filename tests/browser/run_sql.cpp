// Runs SQL statements on a database file, for the browser tests that put rows
// (a session, say) straight into a running program's database, age them or
// read them back:
//   run_sql <database file> <statements>
// Prints every row the statements give, its cells joined by "|", one row a
// line.
#include <sqlite3.h>

#include <iostream>

namespace {

int print_row(void*, int columns, char** cells, char**) {
  for (int c = 0; c < columns; ++c) std::cout << (c == 0 ? "" : "|") << (cells[c] != nullptr ? cells[c] : "");
  std::cout << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: run_sql <database file> <statements>\n";
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::cerr << "run_sql: cannot open " << argv[1] << "\n";
    sqlite3_close(db);
    return 1;
  }
  sqlite3_busy_timeout(db, 5'000);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, argv[2], &print_row, nullptr, &error);
  if (rc != SQLITE_OK) std::cerr << "run_sql: " << (error ? error : "failed") << "\n";
  sqlite3_free(error);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}
