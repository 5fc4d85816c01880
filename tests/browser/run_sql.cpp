// Runs SQL statements on a database file, for the browser tests that put rows
// (a session, say) straight into a running program's database:
//   run_sql <database file> <statements>
#include <sqlite3.h>

#include <iostream>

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
  const int rc = sqlite3_exec(db, argv[2], nullptr, nullptr, &error);
  if (rc != SQLITE_OK) std::cerr << "run_sql: " << (error ? error : "failed") << "\n";
  sqlite3_free(error);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}
