// Serving speed, by hand: requests per second with one connection per request
// and a small answer, the program beside `openssl s_server -WWW` serving a
// file of the same size (full handshakes and resumed sessions), and the
// program's peak resident memory after one 30 MiB request body.
//
//   build/<dir>/bin/serving_bench [--benchmark_filter=...]
// The program is the one built beside this benchmark, or $VARNHOLT_PROGRAM.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <optional>
#include <thread>

#include "support/program_runner.hpp"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kLargeBody = 30ull * 1024 * 1024;

// A client of one connection per request, plain or TLS, that can resume.
class Client {
 public:
  explicit Client(bool tls) : tls_(tls) {
    if (tls_) {
      ctx_ = SSL_CTX_new(TLS_client_method());
      SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
      SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);  // the servers' certificates are self-signed
    }
  }
  ~Client() {
    if (session_) SSL_SESSION_free(session_);
    if (ctx_) SSL_CTX_free(ctx_);
  }
  // One request; answers the bytes of the response, 0 on failure.
  size_t request(int port, const std::string& bytes, bool resume) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return 0;
    }
    size_t got = 0;
    last_.clear();
    char buf[65'536];
    if (!tls_) {
      for (size_t sent = 0; sent < bytes.size();) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) keep(buf, n, got);
    } else {
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (resume && session_) SSL_set_session(ssl, session_);
      if (SSL_connect(ssl) == 1) {
        SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
        for (int n; (n = SSL_read(ssl, buf, sizeof buf)) > 0;) keep(buf, n, got);
        if (SSL_SESSION* s = SSL_get1_session(ssl)) {
          if (session_) SSL_SESSION_free(session_);
          session_ = s;
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
    }
    close(fd);
    return got;
  }

 const std::string& last() const { return last_; }

 private:
  // Keeps the first bytes of a response, enough for a small answer.
  void keep(const char* buf, ssize_t n, size_t& got) {
    if (last_.size() < 4'096) last_.append(buf, static_cast<size_t>(n));
    got += static_cast<size_t>(n);
  }
  bool tls_;
  std::string last_;
  SSL_CTX* ctx_ = nullptr;
  SSL_SESSION* session_ = nullptr;
};

// A copy of the program, started past its grant report, and its address.
struct Program {
  std::optional<vh::test::ProgramCopy> copy;
  vh::test::ChildProcess child;
  int port = 0;
  bool tls = false;
  bool start() {
    const char* env = std::getenv("VARNHOLT_PROGRAM");
    copy.emplace(env ? env : VARNHOLT_PROGRAM_PATH, vh::test::shipped_grant_file());
    if (!child.start(copy->launch())) return false;
    child.skip_grant_report();
    std::string line = child.read_line();
    size_t at = line.find("://127.0.0.1:");
    if (at == std::string::npos) return false;
    tls = line.rfind("https", 0) == 0;
    port = std::stoi(line.substr(at + 13));
    return true;
  }
};

const std::string kSmallRequest = "GET /missing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

void run_requests(benchmark::State& state, Client& client, int port, const std::string& request,
                  bool resume) {
  size_t failures = 0;
  for (auto _ : state)
    if (client.request(port, request, resume) == 0) ++failures;
  state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
  state.counters["failures"] = static_cast<double>(failures);
}

void BM_Program(benchmark::State& state) {
  Program p;
  if (!p.start()) {
    state.SkipWithError("the program did not print its address line (no database channel yet?)");
    return;
  }
  const bool resume = state.range(0) == 1;
  if (resume && !p.tls) {
    state.SkipWithError("the program serves plain bytes: no sessions to resume");
    return;
  }
  Client client(p.tls);
  client.request(p.port, kSmallRequest, false);
  run_requests(state, client, p.port, kSmallRequest, resume);
  state.SetLabel(p.tls ? "TLS" : "plain bytes, not comparable with s_server");
}

// The program's answer to kSmallRequest is a short "Not found" page; s_server
// serves a file of the same size.
void BM_OpenSslServer(benchmark::State& state) {
  Program p;
  size_t answer_body = 0;
  if (p.start()) {
    Client probe(p.tls);
    probe.request(p.port, kSmallRequest, false);
    size_t head_end = probe.last().find("\r\n\r\n");
    if (head_end != std::string::npos) answer_body = probe.last().size() - head_end - 4;
  }
  char tmpl[] = "/tmp/varnholt-sserver-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  fs::path dir = tmpl;
  // Same certificate and key as the program once its TLS layer keeps them;
  // until then a fresh RSA-2048 pair of the same shape.
  std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + (dir / "key.pem").string() +
                     " -out " + (dir / "cert.pem").string() +
                     " -days 3650 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null";
  if (std::system(make.c_str()) != 0) {
    state.SkipWithError("openssl req failed");
    return;
  }
  std::ofstream(dir / "missing") << std::string(answer_body ? answer_body : 256, 'x');
  int port = vh::test::free_loopback_port();
  vh::test::Launch launch;
  launch.argv = {"/usr/bin/openssl", "s_server", "-quiet", "-WWW", "-accept", "127.0.0.1:" + std::to_string(port),
                 "-cert", "cert.pem", "-key", "key.pem"};
  launch.folder = dir.string();
  vh::test::ChildProcess server(launch);
  Client client(true);
  bool up = false;
  for (int i = 0; i < 50 && !up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    up = client.request(port, kSmallRequest, false) > 0;
  }
  if (up) {
    run_requests(state, client, port, kSmallRequest, state.range(0) == 1);
  } else {
    state.SkipWithError("s_server did not answer");
  }
  server.stop();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

long peak_resident_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void BM_PeakMemoryAfterA30MiBBody(benchmark::State& state) {
  Program p;
  if (!p.start()) {
    state.SkipWithError("the program did not print its address line (no database channel yet?)");
    return;
  }
  Client client(p.tls);
  const std::string request = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              std::to_string(kLargeBody) + "\r\n\r\n" + std::string(kLargeBody, 'b');
  long before = peak_resident_kib(p.child.pid());
  for (auto _ : state) client.request(p.port, request, false);
  state.counters["peak_before_MiB"] = static_cast<double>(before) / 1024.0;
  state.counters["peak_after_MiB"] = static_cast<double>(peak_resident_kib(p.child.pid())) / 1024.0;
}

}  // namespace

BENCHMARK(BM_Program)->ArgName("resumed")->Arg(0)->Arg(1)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_OpenSslServer)->ArgName("resumed")->Arg(0)->Arg(1)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_PeakMemoryAfterA30MiBBody)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
