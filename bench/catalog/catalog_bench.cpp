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

#include "support/sql_catalog.hpp"

namespace {

using vh::testing::CatalogDb;
using vh::testing::Param;

// 8 people, 60 banks, 500 accounts (all live), 500 offers, 2,000 requirements,
// 20,000 ledger entries, 1,000 direct deposits; beside them 500 credentials,
// 500 documents, 120 eligibility rules, 1,000 reminder switches, 1,000
// queued reminders, 50 sessions and 50 failed sign-ins. Dates are spread
// around the engine's today.
constexpr const char* kHousehold = R"sql(
INSERT INTO entities (name) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8) SELECT 'Person ' || i FROM n;
INSERT INTO institutions (name) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) SELECT 'Bank ' || i FROM n;
INSERT INTO accounts (institution_id, entity_id, label, kind, opened_on, closed_on, status, opening_balance_cents, fee_min_balance_cents, monthly_fee_cents, safe_to_close_on, clawback_until, everyday, account_number, routing_number, annual_fee_cents, statement_close_day)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
SELECT 1 + i % 60, 1 + i % 8, 'Account ' || i, CASE WHEN i % 5 = 0 THEN 'Credit card' WHEN i % 7 = 0 THEN 'business checking' ELSE 'checking' END,
       date('now', '-' || (i * 3) || ' days'), CASE WHEN i % 4 = 0 THEN date('now', '-' || i || ' days') ELSE '' END,
       CASE WHEN i % 4 = 0 THEN 'closed' ELSE 'open' END, 10000 * (i % 13), 1500 * (i % 3), 500 * (i % 2),
       date('now', printf('%+d days', i % 90 - 45)), CASE WHEN i % 3 = 0 THEN date('now', printf('%+d days', i % 30)) ELSE '' END,
       CASE WHEN i % 11 = 0 THEN 1 ELSE 0 END, 'v1:x', 'v1:y', CASE WHEN i % 5 = 0 THEN 9500 ELSE 0 END, i % 31
FROM n;
INSERT INTO offers (account_id, institution_id, payout_n, payout_basis, open_by, name, reward_cents, expected_by, posted_on, posted_cents, status)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
SELECT CASE WHEN i % 10 = 0 THEN 0 ELSE i END, 1 + i % 60, i % 90, CASE i % 3 WHEN 0 THEN 'days' WHEN 1 THEN 'month_end' ELSE '' END,
       date('now', printf('%+d days', i % 60)), 'Offer ' || i, 20000 + i, date('now', printf('%+d days', i % 120 - 60)),
       CASE WHEN i % 3 = 0 THEN date('now', '-' || i || ' days') ELSE '' END, CASE WHEN i % 3 = 0 THEN 20000 ELSE 0 END,
       CASE WHEN i % 17 = 0 THEN 'denied' ELSE 'open' END
FROM n;
INSERT INTO requirements (account_id, offer_id, type_id, label, target_cents, target_count, window_days, starts_on, due_on, lead_days, status, completed_on)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
SELECT 1 + i % 500, 1 + i % 500, 1 + i % 8, 'Requirement ' || i, 100000, i % 5, 90, date('now', '-' || (i % 60) || ' days'),
       date('now', printf('%+d days', i % 200 - 50)), 14, CASE WHEN i % 2 = 0 THEN 'done' ELSE 'open' END,
       CASE WHEN i % 2 = 0 THEN date('now', '-' || (i % 40) || ' days') ELSE '' END
FROM n;
INSERT INTO transactions (account_id, happened_on, kind, amount_cents, memo)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
SELECT 1 + i % 500, date('now', '-' || (i % 400) || ' days'),
       CASE i % 6 WHEN 0 THEN 'deposit' WHEN 1 THEN 'dd_received' WHEN 2 THEN 'interest' WHEN 3 THEN 'withdrawal' WHEN 4 THEN 'debit' ELSE 'fee' END,
       100 + i % 5000, 'entry ' || i
FROM n;
INSERT INTO direct_deposits (account_id, source, amount_cents, cadence, setup_on, turn_off_by, status)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
SELECT 1 + i % 500, 'Employer ' || (i % 9), 50000, 'biweekly', date('now', '-' || (i % 100) || ' days'),
       date('now', printf('%+d days', i % 120 - 20)), CASE WHEN i % 5 = 0 THEN 'off' ELSE 'active' END
FROM n;
INSERT INTO credentials (account_id, label, updated_on, username, password, secrets, notes)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
SELECT i, 'online banking', date('now'), 'v1:u', 'v1:p', 'v1:s', 'v1:n' FROM n;
INSERT INTO documents (account_id, offer_id, file_name, label, uploaded_on, size_bytes)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
SELECT CASE WHEN i % 2 = 0 THEN 1 + i % 500 ELSE 0 END, CASE WHEN i % 2 = 1 THEN i ELSE 0 END, 'doc-' || i || '.pdf', 'Document ' || i, date('now'), 1000 * i FROM n;
INSERT INTO eligibility_rules (institution_id, elig_type_id, months, applies_to)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)
SELECT 1 + i % 60, 1 + i % 9, 12 * (1 + i % 4), 'all' FROM n;
INSERT INTO settings (name, value)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
SELECT 'nudge.' || (1 + i % 10) || '.' || (1 + i % 500), CASE WHEN i % 4 = 0 THEN '0' ELSE '1' END FROM n;
INSERT INTO settings (name, value) VALUES ('stale_days', '45');
INSERT INTO users (name, password_hash, created_at) VALUES ('owner', '$pbkdf2-sha256$600000$x$y', datetime('now'));
INSERT INTO sessions (token_hash, user_id, expires) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) SELECT printf('%064d', i), 1, datetime('now', printf('%+d hours', i - 25)) FROM n;
INSERT INTO login_attempts (account, at) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) SELECT 'owner', datetime('now', '-' || i || ' minutes') FROM n;
INSERT INTO reminders (due_on, kind, ref_kind, ref_id, message, created_at)
SELECT due_on, 'due', 'requirement', id, 'Requirement due: ' || label, datetime('now') FROM requirements WHERE id % 2 = 0;
)sql";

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
