// Documents over HTTPS, by hand: the upload and the download of a 30 MiB
// file against the same bytes sent without a document in the same run.
//
//   build/<dir>/bin/documents_bench [rounds]
//
// References, measured in the same run against the same program:
// - upload: the same multipart body (the 30 MiB file and its form) posted to
//   a path no route takes, so the program receives every byte over TLS and
//   answers "Not found" without reading it;
// - download: the same 30 MiB as 30 static files of 1 MiB (the static
//   store's largest file), fetched one after the other, each on a resumed TLS
//   session, so that the reference pays no full handshake the download does
//   not pay.
// Each figure is the median of the rounds; a ratio is document / reference.
// The program is the one built beside this benchmark, or $VARNHOLT_PROGRAM.
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/grant_file.hpp"
#include "support/program_runner.hpp"
#include "support/tls_client.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = 30u << 20;
constexpr size_t kStaticFileBytes = 1u << 20;
constexpr size_t kStaticFiles = kFileBytes / kStaticFileBytes;
constexpr size_t kAnswerMax = 40u << 20;
constexpr int kDefaultRounds = 5;
const char kBoundary[] = "----VarnholtBenchBoundary";
const std::string kToken(64, 'b');
const std::string kCsrf(64, 'c');

std::string sha256_hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) out += {kHex[b >> 4], kHex[b & 15]};
  return out;
}

bool sql(const std::string& database, const std::string& statements) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

std::string file_bytes(size_t n, unsigned seed) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + (i >> 9) + seed) & 0xFF);
  return out;
}

struct Program {
  std::optional<vh::test::ProgramCopy> copy;
  vh::test::ChildProcess child;
  int port = 0;

  bool start() {
    const char* env = std::getenv("VARNHOLT_PROGRAM");
    copy.emplace(env ? env : VARNHOLT_PROGRAM_PATH, vh::test::shipped_grant_file());
    fs::create_directories(copy->folder() / "static");
    for (size_t i = 0; i < kStaticFiles; ++i)
      std::ofstream(copy->folder() / "static" / ("part-" + std::to_string(i) + ".bin"), std::ios::binary)
          << file_bytes(kStaticFileBytes, static_cast<unsigned>(i));
    if (!child.start(copy->launch())) return false;
    child.skip_grant_report();
    const std::string line = child.read_line();
    const size_t at = line.find("://127.0.0.1:");
    if (at == std::string::npos) return false;
    port = std::stoi(line.substr(at + 13));
    return sql(copy->database(),
               "INSERT INTO users (id, name, password_hash) VALUES (1, 'u', 'x');"
               "INSERT INTO sessions (token_hash, user_id, expires) VALUES ('" + sha256_hex(kToken) +
                   "', 1, datetime('now', '+1 day'));"
                   "INSERT INTO entities (id, name) VALUES (1, 'Ada');"
                   "INSERT INTO institutions (id, name) VALUES (1, 'Bank');"
                   "INSERT INTO accounts (id, institution_id, entity_id, label, account_number, routing_number)"
                   " VALUES (1, 1, 1, 'Checking', '', '')");
  }

  // One request on a connection of its own (resuming *session when set);
  // the whole answer.
  std::string exchange(const std::string& request, SSL_SESSION** session = nullptr) const {
    vh::test::TlsClient c;
    if (!c.open(port, session != nullptr ? *session : nullptr) || !c.send(request)) return "";
    std::string answer = c.receive_all(kAnswerMax);
    if (session != nullptr) {
      if (*session != nullptr) SSL_SESSION_free(*session);
      *session = c.take_session();
    }
    return answer;
  }
  std::string head(const std::string& method, const std::string& target, size_t body_bytes,
                   const std::string& extra) const {
    std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nCookie: sid=" + kToken + "; csrf=" + kCsrf + "\r\n" + extra;
    if (method == "POST") r += "Content-Length: " + std::to_string(body_bytes) + "\r\n";
    return r + "\r\n";
  }
};

std::string upload_body(const std::string& file) {
  const std::string b = kBoundary;
  auto field = [&](const std::string& name, const std::string& value) {
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  return field("account", "1") + field("csrf", kCsrf) + field("label", "") + field("uploaded_on", "") + "--" + b +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"terms.pdf\"\r\n"
         "Content-Type: application/pdf\r\n\r\n" + file + "\r\n--" + b + "--\r\n";
}

int status_of(const std::string& answer) { return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0; }

size_t body_bytes(const std::string& answer) {
  const size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? 0 : answer.size() - at - 4;
}

double seconds(const std::function<bool()>& run) {
  const auto start = Clock::now();
  if (!run()) {
    std::fprintf(stderr, "a request failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
  Program p;
  if (!p.start()) {
    std::fprintf(stderr, "the program did not start, or its database could not be seeded\n");
    return 1;
  }
  const std::string file = file_bytes(kFileBytes, 7);
  const std::string body = upload_body(file);
  const std::string type = std::string("Content-Type: multipart/form-data; boundary=") + kBoundary + "\r\n";
  const std::string upload = p.head("POST", "/doc/new", body.size(), type) + body;
  const std::string discard = p.head("POST", "/nowhere", body.size(), type) + body;
  std::vector<double> up, up_ref, down, down_ref;
  SSL_SESSION* session = nullptr;
  for (int round = 0; round < rounds; ++round) {
    up_ref.push_back(seconds([&] { return status_of(p.exchange(discard)) == 404; }));
    up.push_back(seconds([&] { return status_of(p.exchange(upload)) == 303; }));
    std::string name;
    sqlite3* db = nullptr;
    sqlite3_open(p.copy->database().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT file_name FROM documents WHERE is_deleted = 0", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    down.push_back(seconds([&] {
      return body_bytes(p.exchange(p.head("GET", "/doc?name=" + name, 0, ""))) == kFileBytes;
    }));
    down_ref.push_back(seconds([&] {
      for (size_t i = 0; i < kStaticFiles; ++i)
        if (body_bytes(p.exchange(p.head("GET", "/static/part-" + std::to_string(i) + ".bin", 0, ""), &session)) !=
            kStaticFileBytes)
          return false;
      return true;
    }));
    // The stored file goes again, so that the rounds stay inside the store's quota.
    const std::string removal = "csrf=" + kCsrf + "&account=1&id=" + std::to_string(round + 1);
    p.exchange(p.head("POST", "/doc/delete", removal.size(), "") + removal);
  }
  if (session != nullptr) SSL_SESSION_free(session);

  const double mib = static_cast<double>(kFileBytes) / (1 << 20);
  auto line = [&](const char* what, double s) { std::printf("  %-44s %8.1f ms  %7.1f MiB/s\n", what, s * 1e3, mib / s); };
  std::printf("30 MiB over HTTPS, median of %d rounds\n", rounds);
  line("upload (POST /doc/new, stored and recorded)", median(up));
  line("reference: same body to a path no route takes", median(up_ref));
  line("download (GET /doc)", median(down));
  line("reference: 30 static files of 1 MiB, resumed", median(down_ref));
  std::printf("upload / reference   %.2fx\ndownload / reference %.2fx\nboth / references    %.2fx  (goal: at most 1.5x)\n",
              median(up) / median(up_ref), median(down) / median(down_ref),
              (median(up) + median(down)) / (median(up_ref) + median(down_ref)));
  return 0;
}
