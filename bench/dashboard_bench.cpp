// The dashboard over HTTPS on the household-scale database, against the floor
// of TLS alone: a static file of the same size from the same program, in the
// same run. Each request is a connection of its own, as a browser's are here;
// the two kinds alternate, so a change in the machine's load falls on both.
// Prints the median time of each, with full handshakes and with resumed
// sessions, and their ratio.
//
//   build/<dir>/bin/dashboard_bench [rounds] [--without-indexes]
// --without-indexes drops every index of the schema first, to show what
// the indexes buy. The program is the one built beside this benchmark, or
// $VARNHOLT_PROGRAM.
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/catalog/household.hpp"
#include "support/program_runner.hpp"
#include "support/tls_client.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kDefaultRounds = 200;
constexpr char kFloorFile[] = "floor.html";
const std::string kSessionToken(64, '5');

std::string sha256_hex(const std::string& text) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
  std::string hex;
  for (unsigned char c : d) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  return hex;
}

bool exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
  if (!ok) std::fprintf(stderr, "%s\n", error ? error : "sqlite3_exec failed");
  sqlite3_free(error);
  return ok;
}

// The household's rows and a session for the benchmark's requests, written
// into the database the running program made; every index of the schema
// dropped first when asked.
bool fill(const std::string& database, bool without_indexes) {
  sqlite3* db = nullptr;
  if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) return false;
  bool ok = true;
  if (without_indexes) {
    sqlite3_stmt* st = nullptr;
    std::vector<std::string> names;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const std::string& name : names) ok = ok && exec(db, "DROP INDEX \"" + name + "\"");
    std::printf("dropped %zu indexes\n", names.size());
  }
  ok = ok && exec(db, vh::bench::kHousehold) &&
       exec(db, "INSERT INTO sessions (token_hash, user_id, expires) VALUES ('" + sha256_hex(kSessionToken) +
                    "', 1, datetime('now', '+1 day'))");
  sqlite3_close(db);
  return ok;
}

// One request on a connection of its own; the whole response, empty on failure.
std::string fetch(int port, const std::string& target, SSL_SESSION** session) {
  vh::test::TlsClient c;
  if (!c.open(port, session ? *session : nullptr)) return {};
  if (!c.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nCookie: sid=" +
              kSessionToken + "\r\n\r\n"))
    return {};
  std::string response = c.receive_all(4 << 20);
  if (session) {
    SSL_SESSION_free(*session);
    *session = c.take_session();
  }
  return response;
}

size_t body_length(const std::string& response) {
  const size_t head_end = response.find("\r\n\r\n");
  return head_end == std::string::npos ? 0 : response.size() - head_end - 4;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Alternating requests for the two targets; the median milliseconds of each.
std::pair<double, double> measure(int port, int rounds, bool resume) {
  std::vector<double> page, floor;
  SSL_SESSION* session = nullptr;
  SSL_SESSION** reuse = resume ? &session : nullptr;
  fetch(port, "/dashboard", reuse);  // the first resumable session
  for (int i = 0; i < rounds; ++i) {
    for (auto [target, times] : {std::pair{"/dashboard", &page}, std::pair{"/static/floor.html", &floor}}) {
      const auto start = std::chrono::steady_clock::now();
      if (fetch(port, target, reuse).rfind("HTTP/1.1 200", 0) != 0) std::fprintf(stderr, "%s failed\n", target);
      times->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  SSL_SESSION_free(session);
  return {median(page), median(floor)};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = kDefaultRounds;
  bool without_indexes = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--without-indexes") {
      without_indexes = true;
    } else {
      rounds = std::max(1, std::atoi(argv[i]));
    }
  }
  // The grant file is the one beside the program.
  setenv("VARNHOLT_PROGRAM", VARNHOLT_PROGRAM_PATH, 0);
  vh::test::ProgramCopy copy(std::getenv("VARNHOLT_PROGRAM"), vh::test::shipped_grant_file());
  vh::test::ChildProcess program;
  if (!program.start(copy.launch())) return 1;
  std::string line;
  const std::optional<int> listening = program.read_listening_port(&line);
  if (!listening) {
    std::fprintf(stderr, "no HTTPS address line: %s\n", line.c_str());
    return 1;
  }
  const int port = *listening;
  if (!fill(copy.database(), without_indexes)) return 1;

  const std::string dashboard = fetch(port, "/dashboard", nullptr);
  if (dashboard.rfind("HTTP/1.1 200", 0) != 0) {
    std::fprintf(stderr, "the dashboard did not answer 200: %.200s\n", dashboard.c_str());
    return 1;
  }
  const size_t size = body_length(dashboard);
  fs::create_directories(copy.folder() / "static");
  std::ofstream(copy.folder() / "static" / kFloorFile, std::ios::binary) << std::string(size, 'x');
  const std::string floor = fetch(port, std::string("/static/") + kFloorFile, nullptr);
  if (body_length(floor) != size) {
    std::fprintf(stderr, "the floor file came back with %zu bytes, not %zu\n", body_length(floor), size);
    return 1;
  }

  std::printf("dashboard body %zu bytes; %d rounds of each%s\n", size, rounds,
              without_indexes ? ", without the schema's indexes" : "");
  for (const bool resume : {false, true}) {
    const auto [page_ms, floor_ms] = measure(port, rounds, resume);
    std::printf("%-18s dashboard %7.2f ms   static file %7.2f ms   ratio %.2f\n",
                resume ? "resumed sessions" : "full handshakes", page_ms, floor_ms, page_ms / floor_ms);
  }
  return 0;
}
