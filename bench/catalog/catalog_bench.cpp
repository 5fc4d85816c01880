// Runs every read statement of the catalog against a household-scale database
// and reports the slowest ten, each as a multiple of a single row read by its
// primary key, with the query plans that show how each one reads its tables.
//
//   build/<dir>/bin/catalog_bench [--benchmark_min_time=...]
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/catalog/household.hpp"
#include "support/sql_catalog.hpp"

namespace {

using vh::testing::CatalogDb;
using vh::testing::Param;
using vh::bench::kHousehold;

// The single row read that every figure is measured against: one account by id.
constexpr int kSingleRowRead = 5;
constexpr std::size_t kReported = 10;
constexpr std::size_t kChannelRowLimit = 512;
constexpr std::int64_t kLargeTableRows = 500;

const CatalogDb& household() {
  static const CatalogDb db;
  static const bool filled = (db.exec(kHousehold), true);
  (void)filled;
  return db;
}

// The parameter each one-parameter statement gets: an id that exists, or the
// value the application passes.
Param parameter_of(int index) {
  static const std::map<int, Param> chosen = {
      {37, std::int64_t{250}}, {38, std::int64_t{250}}, {39, std::int64_t{250}}, {40, std::int64_t{250}},
      {42, std::int64_t{250}}, {45, std::int64_t{250}}, {47, std::int64_t{250}}, {48, std::int64_t{250}},
      {63, std::int64_t{250}}, {73, std::int64_t{250}}, {43, std::string("doc-100.pdf")},
      {51, std::int64_t{10}},  {52, std::int64_t{3}},   {64, std::int64_t{3}},   {69, std::int64_t{3}},
      {55, std::int64_t{45}},  {59, std::string("owner")}, {60, std::string(64, '0')},
      {61, std::string("owner")}, {67, std::int64_t{101}}, {70, std::int64_t{100}}, {72, std::int64_t{60}},
  };
  const auto found = chosen.find(index);
  return found != chosen.end() ? found->second : Param{std::int64_t{1}};
}

std::vector<Param> parameters_of(int index) {
  const std::string& text = vh::testing::read_catalog().at(index);
  if (text.find("$p0") == std::string::npos) return {};
  return {parameter_of(index)};
}

// Prepare, bind, step to the end reading every cell as text, finalize: what the
// read channel does for one request.
std::size_t run_once(int index, const std::vector<Param>& params) {
  return household().read(index, params).size();
}

void BM_read(benchmark::State& state, int index) {
  const std::vector<Param> params = parameters_of(index);
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = run_once(index, params);
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> microseconds;  // every benchmark reports in microseconds
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) microseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

std::string name_of(int index) {
  std::string name = std::to_string(index);
  name.insert(name.begin(), 'R');
  return name;
}

std::vector<std::string> plan_of(int index) {
  const CatalogDb& db = household();
  std::vector<std::string> lines;
  for (const auto& row : db.query("EXPLAIN QUERY PLAN " + vh::testing::read_catalog().at(index), parameters_of(index))) {
    lines.push_back(row.at(3));
  }
  return lines;
}

// A "SCAN <table>" of a table with at least kLargeTableRows rows, named as the
// plan names it (its alias in the statement; "r" is also the small rules table
// of two statements).
bool scans_large_table(const std::string& line) {
  static const std::vector<std::string> large = {
      "accounts", "a", "offers", "o", "requirements", "r", "transactions", "t", "direct_deposits", "d",
      "credentials", "documents", "settings", "n", "reminders"};
  if (line.rfind("SCAN ", 0) != 0) return false;
  const std::string table = line.substr(5, line.find(' ', 5) - 5);
  return std::find(large.begin(), large.end(), table) != large.end();
}

}  // namespace

int main(int argc, char** argv) {
  const int reads = static_cast<int>(vh::testing::read_catalog().size());
  for (int index = 0; index < reads; ++index) {
    benchmark::RegisterBenchmark(name_of(index).c_str(), BM_read, index)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  if (collector.microseconds.size() != static_cast<std::size_t>(reads)) return 0;  // a filter was given

  const double single = collector.microseconds.at(name_of(kSingleRowRead));
  std::vector<std::pair<double, int>> ranked;
  for (int index = 0; index < reads; ++index) ranked.emplace_back(collector.microseconds.at(name_of(index)), index);
  std::sort(ranked.rbegin(), ranked.rend());

  std::printf("\nSingle row read by primary key (%s): %.1f us\n", name_of(kSingleRowRead).c_str(), single);
  std::printf("Slowest %zu read statements:\n", kReported);
  for (std::size_t k = 0; k < kReported && k < ranked.size(); ++k) {
    const int index = ranked[k].second;
    const std::size_t rows = run_once(index, parameters_of(index));
    std::printf("  %-4s %9.1f us %7.0fx  %5zu rows%s\n", name_of(index).c_str(), ranked[k].first,
                ranked[k].first / single, rows, rows > kChannelRowLimit ? "  (over the channel's 512 rows)" : "");
    for (const std::string& line : plan_of(index)) std::printf("         plan: %s\n", line.c_str());
  }
  std::printf("\nFull scans of tables with %lld rows or more, per statement:\n", static_cast<long long>(kLargeTableRows));
  for (int index = 0; index < reads; ++index) {
    std::string scans;
    for (const std::string& line : plan_of(index)) {
      if (scans_large_table(line)) scans.append(" [").append(line).append("]");
    }
    if (!scans.empty()) std::printf("  %-4s%s\n", name_of(index).c_str(), scans.c_str());
  }
  return 0;
}
