// One framed page against the TLS-only floor, by hand: the signed-in "Not
// found" page (the frame with its stylesheet and script, a session lookup in
// the database and the CSRF token) against a static file of the same size
// from the same program in the same run, one full TLS handshake per request,
// alternating rounds of each so that both see the same machine.
//
//   build/<dir>/bin/frame_bench [requests per round] [rounds]
// The program is the one built beside this benchmark, or $VARNHOLT_PROGRAM.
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

#include "support/program_runner.hpp"
#include "support/session_row.hpp"
#include "support/tls_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// One request on a fresh connection; answers the response.
std::string fetch(int port, const std::string& request) {
  vh::test::TlsClient c;
  if (!c.open(port) || !c.send(request)) return "";
  std::string r = c.receive_all();
  c.close();
  return r;
}

// Runs one statement on the program's database file.
bool run_sql(const std::string& database, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_busy_timeout(db, 5'000) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

size_t body_size(const std::string& response) {
  const size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? 0 : response.size() - end - 4;
}

// Seconds per request over n requests.
double per_request(int port, const std::string& request, int n, size_t expected_body) {
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i)
    if (body_size(fetch(port, request)) != expected_body) {
      std::fprintf(stderr, "frame_bench: an answer was not the expected size\n");
      std::exit(1);
    }
  return std::chrono::duration<double>(Clock::now() - start).count() / n;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  setenv("VARNHOLT_PROGRAM", VARNHOLT_PROGRAM_PATH, 0);
  vh::test::ProgramCopy copy;
  vh::test::ChildProcess program(copy.launch());
  std::string line;
  const std::optional<int> listening = program.read_listening_port(&line);
  if (!listening) {
    std::fprintf(stderr, "frame_bench: no address line: %s\n", line.c_str());
    return 1;
  }
  const int port = *listening;

  // A signed-in browser with its CSRF cookie, so every page is the same.
  const std::string token(64, '5');
  if (!run_sql(copy.database(), vh::test::session_row_sql(token, 1))) {
    std::fprintf(stderr, "frame_bench: the session row could not be written\n");
    return 1;
  }
  const std::string cookies = "sid=" + token + "; csrf=" + std::string(64, '6');
  const std::string page = "GET /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookies + "\r\n\r\n";
  const size_t size = body_size(fetch(port, page));
  if (fetch(port, page).find("There is no page here.") == std::string::npos) {
    std::fprintf(stderr, "frame_bench: the framed page did not come back\n");
    return 1;
  }
  std::filesystem::create_directories(copy.folder() / "static");
  std::ofstream(copy.folder() / "static" / "floor.html", std::ios::binary) << std::string(size, 'x');
  const std::string floor = "GET /static/floor.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

  per_request(port, page, requests / 10 + 1, size);  // warm both up
  per_request(port, floor, requests / 10 + 1, size);
  std::vector<double> pages, floors;
  for (int r = 0; r < rounds; ++r) {
    pages.push_back(per_request(port, page, requests, size));
    floors.push_back(per_request(port, floor, requests, size));
  }
  const double p = median(pages), f = median(floors);
  std::printf("framed page (%zu bytes, signed in): %.3f ms per request\n", size, p * 1e3);
  std::printf("static file of the same size:       %.3f ms per request\n", f * 1e3);
  std::printf("ratio: %.3f (median of %d rounds of %d requests, one TLS handshake each; goal <= 1.2)\n", p / f,
              rounds, requests);
  return 0;
}
