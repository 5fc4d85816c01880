// One indexed single-row read and one single-row write, through the database
// bridge and channel as the application runs them, against the same
// statements run directly through SQLite's C API (prepared, bound, stepped and
// finalized per run, as the channel does) in the same run and on the same file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/api/memory_map.hpp"
#include "host/db/db_channel.hpp"
#include "host/host.hpp"
#include "service/layout.hpp"
#include "service/trusted/column_crypto_hooks.hpp"
#include "service/trusted/db_bridge.hpp"
#include "support/query_records.hpp"
#include "web/layout.hpp"

namespace {

using namespace vh::service_layout;
using vh::web_layout::kApplication;

constexpr const char* kReadOne = "SELECT id, name, kind, notes, is_deleted FROM entities WHERE id = $p0";  // R1
constexpr const char* kUpdateOne =
    "UPDATE entities SET name = $p1, kind = $p2, notes = $p3, is_deleted = $p4 WHERE id = $p0";  // W0
constexpr int64_t kRows = 1'000;
constexpr int64_t kTargetId = 500;

struct Setup {
  vh::test::TempFolder folder;
  uint8_t* memory = static_cast<uint8_t*>(std::calloc(1, vh::kGuestMemorySize));
  vh::Memory m{memory, vh::kGuestMemorySize, vh::host::call_table()};
  sqlite3* reader = nullptr;
  sqlite3* writer = nullptr;

  Setup() {
    vh::host::attach_memory(memory, vh::kGuestMemorySize);
    vh::host::db::set_program_folder_for_tests(folder.path.c_str());
    vh::host::db::reserve_database_block();
    vh::init_column_crypto_map(m);
    m.host_read(vh::kChannelDatabaseRead, kApplication.query_result.offset, 0);
    // The direct connections get the channel's settings: read-only reader,
    // read-write writer with a full sync, both with the busy time-out.
    sqlite3_open_v2(folder.database().c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(writer, vh::host::db::kBusyTimeoutMs);
    sqlite3_exec(writer, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    const std::string fill = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                             std::to_string(kRows) +
                             ") INSERT INTO entities (name, kind, notes) "
                             "SELECT 'Person ' || i, 'person', 'a note' FROM n";
    sqlite3_exec(writer, fill.c_str(), nullptr, nullptr, nullptr);
    sqlite3_open_v2(folder.database().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(reader, vh::host::db::kBusyTimeoutMs);
  }
  ~Setup() {
    sqlite3_close(reader);
    sqlite3_close(writer);
    vh::host::db::close_database();
    vh::host::attach_memory(nullptr, 0);
    std::free(memory);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// One statement through the bridge into the application's result buffer.
void through_channel(benchmark::State& state, uint64_t channel, uint64_t catalog, const vh::test::Request& r) {
  Setup& s = setup();
  std::vector<uint8_t> bytes = r.build();
  s.m.copy_in(kApplication.query_request.offset, bytes.data(), bytes.size());
  for (auto _ : state) {
    vh::db_exec_or_abort(s.m, channel, kApplication.query_request.offset, bytes.size(), catalog, kRegions.service_area.offset);
    int64_t n = vh::db_read_result_or_abort(s.m, channel, kApplication.query_result.offset, kApplication.query_result.size,
                                            catalog, kRegions.service_area.offset);
    if (n <= 0 || s.m.load_u64(kApplication.query_result.offset) != 0) state.SkipWithError("statement failed");
    benchmark::DoNotOptimize(n);
  }
}

void BM_ReadOneRowThroughChannel(benchmark::State& state) {
  through_channel(state, vh::kChannelDatabaseRead, vh::kCatalogRead, vh::test::Request(1).integer(kTargetId));
}

void BM_ReadOneRowDirect(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s.reader, kReadOne, -1, &st, nullptr);
    sqlite3_bind_int64(st, sqlite3_bind_parameter_index(st, "$p0"), kTargetId);
    size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        benchmark::DoNotOptimize(sqlite3_column_text(st, c));
        bytes += static_cast<size_t>(sqlite3_column_bytes(st, c));
      }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_WriteOneRowThroughChannel(benchmark::State& state) {
  through_channel(state, vh::kChannelDatabaseWrite, vh::kCatalogWrite,
                  vh::test::Request(0).integer(kTargetId).text("Person changed").text("person").text("a note").integer(0));
}

void BM_WriteOneRowDirect(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s.writer, kUpdateOne, -1, &st, nullptr);
    sqlite3_bind_int64(st, sqlite3_bind_parameter_index(st, "$p0"), kTargetId);
    sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, "$p1"), "Person changed", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, "$p2"), "person", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, "$p3"), "a note", -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, sqlite3_bind_parameter_index(st, "$p4"), 0);
    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("statement failed");
    benchmark::DoNotOptimize(sqlite3_changes64(s.writer));
    sqlite3_finalize(st);
  }
}

BENCHMARK(BM_ReadOneRowDirect);
BENCHMARK(BM_ReadOneRowThroughChannel);
BENCHMARK(BM_WriteOneRowDirect);
BENCHMARK(BM_WriteOneRowThroughChannel);

}  // namespace

BENCHMARK_MAIN();
