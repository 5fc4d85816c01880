// The Accounts list and one account's page over HTTPS on the household-scale
// database, each against the floor of TLS alone: a static file of the same
// size from the same program, in the same run. Every request is a
// connection of its own with a full handshake, as a browser's first visit
// is; each page alternates with its floor round by round, so a change in the
// machine's load falls on both. Prints the median of each and their ratio.
//
//   build/<dir>/bin/accounts_bench [requests per round] [rounds]
// The program is the one built beside this benchmark, or $VARNHOLT_PROGRAM.
// The household's account numbers and credentials are sealed under the
// program's database key, so the account page opens them as it does for real.
#include <openssl/rand.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/catalog/household.hpp"
#include "service/crypto_oracle.hpp"
#include "support/program_runner.hpp"
#include "support/session_row.hpp"
#include "support/tls_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The account whose page is measured: an open checking account with its
// balance line, a credential, an offer, four requirements, two deposits,
// forty ledger entries and a document.
constexpr int kAccount = 251;
const std::string kSessionToken(64, '5');

// A value as the program seals it for table.column under the test key.
std::string sealed(const std::string& table, const std::string& column, const std::string& plain) {
  const std::vector<uint8_t> key_bytes = vh::test::from_hex(vh::test::kTestDbKey);
  const std::string key(key_bytes.begin(), key_bytes.end());
  std::string nonce(12, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), static_cast<int>(nonce.size()));
  std::string tag;
  const std::string cipher = vh::test::gcm_seal(key, nonce, vh::test::column_aad(table, column), plain, &tag);
  return "v1:" + vh::test::b64_encode(nonce + tag + cipher);
}

bool run_sql(const std::string& database, const std::string& sql) {
  sqlite3* db = nullptr;
  char* error = nullptr;
  const bool ok = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                  sqlite3_busy_timeout(db, 5'000) == SQLITE_OK &&
                  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
  if (!ok) std::fprintf(stderr, "accounts_bench: %s\n", error ? error : sqlite3_errmsg(db));
  sqlite3_free(error);
  sqlite3_close(db);
  return ok;
}

// The household, its secret columns sealed, and the benchmark's session.
bool fill(const std::string& database) {
  const auto set = [](const std::string& table, const std::string& column, const std::string& plain) {
    return "UPDATE " + table + " SET " + column + " = '" + sealed(table, column, plain) + "';";
  };
  return run_sql(database, std::string("BEGIN;") + vh::bench::kHousehold +
                               set("accounts", "account_number", "000123454471") +
                               set("accounts", "routing_number", "021000021") +
                               set("credentials", "username", "ann.example") +
                               set("credentials", "password", "correct horse battery staple") +
                               set("credentials", "secrets", "first pet: Rex") +
                               set("credentials", "notes", "call before closing") +
                               vh::test::session_row_sql(kSessionToken, 1) + "; COMMIT;") &&
         // The household's rows moved into the file, as the program's own
         // checkpoints leave a database it has written over time.
         run_sql(database, "PRAGMA wal_checkpoint(TRUNCATE);");
}

std::string fetch(int port, const std::string& request) {
  vh::test::TlsClient c;
  if (!c.open(port) || !c.send(request)) return "";
  std::string r = c.receive_all(8 << 20);
  c.close();
  return r;
}

std::string body_of(const std::string& response) {
  const size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

std::string get(const std::string& target, bool signed_in) {
  const std::string cookies = signed_in ? "Cookie: sid=" + kSessionToken + "; csrf=" + std::string(64, '6') + "\r\n" : "";
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookies + "\r\n";
}

// Seconds per request over n requests, each answer checked for its size.
double per_request(int port, const std::string& request, int n, size_t size) {
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    if (body_of(fetch(port, request)).size() != size) {
      std::fprintf(stderr, "accounts_bench: an answer was not the expected size\n");
      std::exit(1);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / n;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Measured {
  const char* name;
  std::string target;
  std::string must_show;
  std::string request, floor;
  size_t size = 0;
  std::vector<double> page_s, floor_s;
};

// The page answered whole, showing what it must and no unreadable list; its
// floor file of the same size placed in the static folder.
bool prepare(int port, const std::filesystem::path& static_folder, Measured& m) {
  m.request = get(m.target, true);
  const std::string response = fetch(port, m.request);
  const std::string body = body_of(response);
  if (response.rfind("HTTP/1.1 200", 0) != 0 || body.find(m.must_show) == std::string::npos ||
      body.find("could not be read") != std::string::npos) {
    std::fprintf(stderr, "accounts_bench: %s did not come back whole:\n%s\n", m.target.c_str(),
                 response.substr(0, 600).c_str());
    return false;
  }
  m.size = body.size();
  const std::string file = std::string("floor-") + m.name + ".html";
  std::ofstream(static_folder / file, std::ios::binary) << std::string(m.size, 'x');
  m.floor = get("/static/" + file, false);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 100;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  setenv("VARNHOLT_PROGRAM", VARNHOLT_PROGRAM_PATH, 0);
  vh::test::ProgramCopy copy;
  vh::test::ChildProcess program(copy.launch());
  std::string line;
  const std::optional<int> listening = program.read_listening_port(&line);
  if (!listening) {
    std::fprintf(stderr, "accounts_bench: no address line: %s\n", line.c_str());
    return 1;
  }
  const int port = *listening;
  if (!fill(copy.database())) return 1;
  std::filesystem::create_directories(copy.folder() / "static");

  Measured pages[] = {
      {"list", "/accounts", "<a href=/account?id=499>Account 499</a>", "", "", 0, {}, {}},
      {"account", "/account?id=" + std::to_string(kAccount), "data-orv-secret=\"correct horse battery staple\"", "",
       "", 0, {}, {}},
  };
  for (Measured& m : pages) {
    if (!prepare(port, copy.folder() / "static", m)) return 1;
    per_request(port, m.request, requests / 10 + 1, m.size);  // warm both up
    per_request(port, m.floor, requests / 10 + 1, m.size);
  }
  for (int r = 0; r < rounds; ++r) {
    for (Measured& m : pages) {
      m.page_s.push_back(per_request(port, m.request, requests, m.size));
      m.floor_s.push_back(per_request(port, m.floor, requests, m.size));
    }
  }
  std::printf("household: 500 accounts, 500 offers, 2,000 requirements, 20,000 ledger entries\n");
  for (const Measured& m : pages) {
    const double p = median(m.page_s), f = median(m.floor_s);
    std::printf("%-16s %7zu bytes  page %.3f ms  static file %.3f ms  ratio %.2f\n", m.target.c_str(), m.size,
                p * 1e3, f * 1e3, p / f);
  }
  std::printf("(medians of %d rounds of %d requests, one full TLS handshake each; goal: ratio <= 2)\n", rounds,
              requests);
  return 0;
}
