// Test helper: the database engine's clock held at a chosen day. The engine
// reads "now" from the VFS of the connection; a connection opened on the VFS
// named here (every call the default VFS's, but for the two clock calls) sees
// the day set last, at noon UTC, whatever the day the test runs on.
#pragma once

#include <sqlite3.h>

#include <string>

namespace vh::testing {

namespace fixed_clock_detail {

constexpr sqlite3_int64 kMillisecondsPerDay = 86'400'000;

// The clock, in milliseconds since the Julian epoch, as the engine counts.
inline sqlite3_int64& milliseconds() {
  static sqlite3_int64 now = 0;
  return now;
}

inline int current_time_int64(sqlite3_vfs*, sqlite3_int64* now) {
  *now = milliseconds();
  return SQLITE_OK;
}

inline int current_time(sqlite3_vfs*, double* now) {
  *now = static_cast<double>(milliseconds()) / kMillisecondsPerDay;
  return SQLITE_OK;
}

}  // namespace fixed_clock_detail

// The name of the VFS whose clock stands still, registered at the first call.
inline const char* fixed_clock_vfs() {
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs copy = *sqlite3_vfs_find(nullptr);
    copy.zName = "vh-fixed-clock";
    copy.pNext = nullptr;
    copy.xCurrentTime = fixed_clock_detail::current_time;
    if (copy.iVersion >= 2) copy.xCurrentTimeInt64 = fixed_clock_detail::current_time_int64;
    return copy;
  }();
  static const int registered = sqlite3_vfs_register(&vfs, 0);
  return registered == SQLITE_OK ? vfs.zName : nullptr;
}

// Holds the clock at noon UTC of the day ("YYYY-MM-DD"); false when the
// engine does not read the text as a day.
inline bool set_fixed_day(const std::string& day) {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  bool read = false;
  if (sqlite3_open(":memory:", &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT CAST(round(julianday($day || ' 12:00:00') * 86400000) AS INTEGER)", -1, &st,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, day.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_INTEGER) {
      fixed_clock_detail::milliseconds() = sqlite3_column_int64(st, 0);
      read = true;
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return read;
}

}  // namespace vh::testing
