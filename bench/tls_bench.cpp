// Connections per second over TLS on loopback, one connection at a time, each
// with one small request and answer: the host's network channel against
// `openssl s_server` serving the same certificate and key, with full
// handshakes and with resumed sessions. Prints both rates and their ratio.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/api/host_api.hpp"
#include "host/api/memory_map.hpp"
#include "host/host.hpp"
#include "host/platform/platform.hpp"
#include "support/program_runner.hpp"
#include "support/user_folders.hpp"
#include "support/tls_client.hpp"

namespace {

constexpr int kFullConnections = 300;
constexpr int kResumedConnections = 1'500;
constexpr int kRounds = 5;
constexpr char kRequest[] = "GET /answer.txt HTTP/1.0\r\n\r\n";
constexpr char kAnswer[] =
    "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
constexpr uint64_t kReceiveOffset = 4'096;
constexpr uint64_t kAnswerOffset = 32'768;

// Runs count connections against the port; answers connections per second.
double client_rate(int port, int count, bool resume) {
  SSL_SESSION* session = nullptr;
  auto start = std::chrono::steady_clock::now();
  int served = 0;
  for (int i = 0; i < count; ++i) {
    vh::test::TlsClient c;
    if (!c.open(port, session) || !c.send(kRequest)) continue;
    if (c.receive_all().find("ok") == std::string::npos) continue;
    if (resume) {
      SSL_SESSION_free(session);
      session = c.take_session();
    }
    served += i == 0 || !resume || c.resumed();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SSL_SESSION_free(session);
  if (served != count) std::fprintf(stderr, "  only %d of %d connections as intended\n", served, count);
  return count / seconds;
}

// The host's side: serves exactly count connections as the service does.
void host_serve(uint8_t* memory, int count) {
  using vh::kChannelNetwork;
  for (int i = 0; i < count; ++i) {
    vh::host::host_read(kChannelNetwork, memory + kReceiveOffset, 16'384, kReceiveOffset);
    vh::host::host_write(kChannelNetwork, memory + kAnswerOffset, sizeof kAnswer - 1, kAnswerOffset);
    vh::host::host_write(kChannelNetwork, memory + kAnswerOffset, 0, kAnswerOffset);
  }
}

double host_rate(uint8_t* memory, int port, int count, bool resume) {
  std::thread server(host_serve, memory, count);
  double rate = client_rate(port, count, resume);
  server.join();
  return rate;
}

bool accepts(int port) {
  vh::test::TlsClient c;
  return c.connect(port);
}

// openssl s_server in folder on the port, answering with the files there.
vh::test::Launch s_server(const std::string& folder, const std::string& cert, const std::string& key,
                          int port) {
  vh::test::Launch launch;
  launch.argv = {"/usr/bin/openssl", "s_server", "-quiet", "-HTTP", "-accept", "127.0.0.1:" + std::to_string(port),
                 "-cert", cert, "-certform", "DER", "-key", key};
  launch.folder = folder;
  return launch;
}

}  // namespace

int main() {
  vh::test::UserFolders folders;
  vh::platform::prepare_process();
  std::vector<uint8_t> memory(1 << 20);
  vh::host::attach_memory(memory.data(), memory.size());
  vh::host::tls_start();
  if (!vh::host::tls_ready()) {
    std::fprintf(stderr, "TLS set-up failed\n");
    return 1;
  }
  std::memcpy(memory.data() + kAnswerOffset, kAnswer, sizeof kAnswer - 1);
  vh::host::host_write(vh::kChannelNetwork, memory.data(), 0, 0);
  uint64_t port_word = 0;
  std::memcpy(&port_word, memory.data() + vh::memory_map::kListenPortWord, 8);
  int host_port = static_cast<int>(port_word);

  // s_server answers with the file's bytes: the same answer as the host's.
  std::string base = vh::platform::program_base_name();
  std::ofstream(folders.root() + "/answer.txt", std::ios::binary) << kAnswer;
  int server_port = vh::test::free_loopback_port();
  vh::test::ChildProcess server(
      s_server(folders.root(), folders.certificate_file(base), folders.key_file(base), server_port));
  for (int i = 0; i < 100 && !accepts(server_port); ++i) usleep(50'000);

  struct Run {
    const char* name;
    int count;
    bool resume;
  } runs[] = {{"full handshakes", kFullConnections, false},
              {"resumed sessions", kResumedConnections, true}};
  for (const Run& r : runs) {
    // Warm both up, then measure each kRounds times, alternating, and keep the best:
    // the machine is shared, and the best round is the least disturbed one.
    host_rate(memory.data(), host_port, 20, r.resume);
    client_rate(server_port, 20, r.resume);
    double host = 0, reference = 0;
    for (int round = 0; round < kRounds; ++round) {
      host = std::max(host, host_rate(memory.data(), host_port, r.count, r.resume));
      reference = std::max(reference, client_rate(server_port, r.count, r.resume));
    }
    std::printf("%-17s host %8.1f conn/s   s_server %8.1f conn/s   ratio %.3f\n", r.name, host,
                reference, host / reference);
  }
  server.stop();
  return 0;
}
