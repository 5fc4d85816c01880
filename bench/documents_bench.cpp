// Documents over HTTPS, by hand: the upload and the download of a 30 MiB
// file against the same bytes sent without a document in the same run.
//
//   build/<dir>/bin/documents_bench [rounds]
//
// References, measured in the same run against the same program:
// - upload: the same multipart body (the 30 MiB file and its form) posted to
//   a path no route takes, so the program receives every byte over TLS and
//   answers "Not found" without reading it;
// - download: the same 30 MiB as 60 static files of 512 KiB (the service
//   answers no static file over about 586 KiB), fetched one after the other,
//   each on a resumed TLS session, so that the reference pays no full
//   handshake the download does not pay.
// Each figure is the median of the rounds; a ratio is document / reference.
// The upload is also set against the static files, the same bytes sent the
// other way.
// For scale, the benchmark also times the disk alone writing the same 30 MiB
// as the uploads store does (a new file, flushed, renamed, the folder
// flushed), which an upload pays and the reference does not.
// The program is the one built beside this benchmark, or $VARNHOLT_PROGRAM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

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

#include "support/program_runner.hpp"
#include "support/session_row.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = 30u << 20;
// The static store keeps files of up to 1 MiB, but the service answers only
// a file whose read reply fits its 600,000-byte reply buffer: 512 KiB pieces.
constexpr size_t kStaticFileBytes = 512u << 10;
constexpr size_t kStaticFiles = kFileBytes / kStaticFileBytes;
constexpr int kDefaultRounds = 5;
const char kBoundary[] = "----VarnholtBenchBoundary";
const std::string kToken(64, 'b');
const std::string kCsrf(64, 'c');

bool sql(const std::string& database, const std::string& statements) {
  sqlite3* db = nullptr;
  char* error = nullptr;
  bool ok = sqlite3_open(database.c_str(), &db) == SQLITE_OK && sqlite3_busy_timeout(db, 5'000) == SQLITE_OK &&
            sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
  if (!ok) std::fprintf(stderr, "%s: %s\n", database.c_str(), error != nullptr ? error : sqlite3_errmsg(db));
  sqlite3_free(error);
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
  SSL_CTX* ctx = nullptr;
  SSL_SESSION* session = nullptr;
  std::vector<char> buffer = std::vector<char>(1 << 16);

  Program() {
    ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);  // its certificate is self-signed
  }
  ~Program() {
    if (session != nullptr) SSL_SESSION_free(session);
    SSL_CTX_free(ctx);
  }

  bool start() {
    // The program and its grant file as the test support finds them.
    setenv("VARNHOLT_PROGRAM", VARNHOLT_PROGRAM_PATH, 0);
    copy.emplace();
    fs::create_directories(copy->folder() / "static");
    for (size_t i = 0; i < kStaticFiles; ++i)
      std::ofstream(copy->folder() / "static" / ("part-" + std::to_string(i) + ".bin"), std::ios::binary)
          << file_bytes(kStaticFileBytes, static_cast<unsigned>(i));
    if (!child.start(copy->launch())) return false;
    child.skip_grant_report();
    const std::string line = child.read_line();
    const size_t at = line.find("://127.0.0.1:");
    if (at == std::string::npos) {
      std::fprintf(stderr, "no address line: %s\n", line.c_str());
      return false;
    }
    port = std::stoi(line.substr(at + 13));
    return sql(copy->database(),
               "INSERT INTO users (id, name, password_hash) VALUES (1, 'u', 'x');" +
                   vh::test::session_row_sql(kToken, 1) + ";"
                   "INSERT INTO entities (id, name) VALUES (1, 'Ada');"
                   "INSERT INTO institutions (id, name) VALUES (1, 'Bank');"
                   "INSERT INTO accounts (id, institution_id, entity_id, label, account_number, routing_number)"
                   " VALUES (1, 1, 1, 'Checking', '', '')");
  }

  // One request on a connection of its own, resuming the last session when
  // asked. The answer is counted, not kept (but for its first bytes): a
  // client that stores 30 MiB afresh every time would time its own memory.
  struct Answer {
    int status = 0;
    size_t body = 0;
  };
  Answer exchange(const std::string& request, bool resume = false) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    Answer answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      if (resume && session != nullptr) SSL_set_session(ssl, session);
      if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
        std::string head;
        size_t total = 0;
        for (int n; (n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()))) > 0; total += n)
          if (head.size() < 4'096) head.append(buffer.data(), static_cast<size_t>(n));
        const size_t end = head.find("\r\n\r\n");
        if (head.size() > 12 && end != std::string::npos) {
          answer.status = std::atoi(head.c_str() + 9);
          answer.body = total - end - 4;
        }
        if (SSL_SESSION* s = SSL_get1_session(ssl)) {
          if (session != nullptr) SSL_SESSION_free(session);
          session = s;
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
    }
    close(fd);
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

double seconds(const char* what, const std::function<bool()>& run) {
  const auto start = Clock::now();
  if (!run()) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What storing the file costs the disk alone: its bytes written to a new file
// beside the uploads, flushed, renamed into place and the folder flushed, as
// the uploads store writes every file.
bool write_like_the_store(const fs::path& folder, const std::string& bytes) {
  fs::create_directories(folder);
  const fs::path part = folder / "bench.tmp";
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
  close(fd);
  ok = ok && std::rename(part.c_str(), (folder / "bench.bin").c_str()) == 0;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ok = ok && dir >= 0 && fsync(dir) == 0;
  if (dir >= 0) close(dir);
  return ok;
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
  std::vector<double> up, up_ref, disk, down, down_ref;
  for (int round = 0; round < rounds; ++round) {
    up_ref.push_back(seconds("the discarded body", [&] { return p.exchange(discard).status == 404; }));
    up.push_back(seconds("the upload", [&] { return p.exchange(upload).status == 303; }));
    disk.push_back(seconds("the disk write", [&] { return write_like_the_store(p.copy->folder() / "bench", file); }));
    std::string name;
    sqlite3* db = nullptr;
    sqlite3_open(p.copy->database().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT file_name FROM documents WHERE is_deleted = 0", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    down.push_back(seconds("the download", [&] {
      return p.exchange(p.head("GET", "/doc?name=" + name, 0, "")).body == kFileBytes;
    }));
    down_ref.push_back(seconds("a static file", [&] {
      for (size_t i = 0; i < kStaticFiles; ++i)
        if (p.exchange(p.head("GET", "/static/part-" + std::to_string(i) + ".bin", 0, ""), true).body !=
            kStaticFileBytes)
          return false;
      return true;
    }));
    // The stored file goes again, so that the rounds stay inside the store's quota.
    const std::string removal = "csrf=" + kCsrf + "&account=1&id=" + std::to_string(round + 1);
    p.exchange(p.head("POST", "/doc/delete", removal.size(), "") + removal);
  }
  const double mib = static_cast<double>(kFileBytes) / (1 << 20);
  auto line = [&](const char* what, double s) { std::printf("  %-44s %8.1f ms  %7.1f MiB/s\n", what, s * 1e3, mib / s); };
  std::printf("30 MiB over HTTPS, median of %d rounds\n", rounds);
  line("upload (POST /doc/new, stored and recorded)", median(up));
  line("reference: same body to a path no route takes", median(up_ref));
  line("for scale: the bench writing the file durably", median(disk));
  line("download (GET /doc)", median(down));
  line("reference: 60 static files of 512 KiB, resumed", median(down_ref));
  std::printf("upload / reference   %.2fx\n", median(up) / median(up_ref));
  std::printf("upload / static files %.2fx\n", median(up) / median(down_ref));
  std::printf("download / reference %.2fx\nboth / references    %.2fx  (goal: at most 1.5x)\n",
              median(down) / median(down_ref), (median(up) + median(down)) / (median(up_ref) + median(down_ref)));
  return 0;
}
