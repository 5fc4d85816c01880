// One sign-in end to end over HTTPS, against the program's PBKDF2 alone, in
// one run, by hand:
//   build/<dir>/bin/sign_in_bench [rounds]
// Starts a copy of the program built beside it (or $VARNHOLT_PROGRAM),
// creates its login, then in each round times, in turn: PBKDF2-HMAC-SHA256
// with the login's 600,000 iterations, as the crypto service computes it; a
// sign-in (POST "/login", its 303, and the first page it leads to, each on a
// connection of its own that resumes the TLS session); a sign-in by a name without a login, which the
// decoy hash makes cost one check too; and a post with an empty password,
// which costs everything but the check. Prints the medians and the sign-in as
// a multiple of the PBKDF2 (goal: at most 1.1), and the CPU time the program
// spends per sign-in beside the PBKDF2's own, which a busy machine leaves
// unchanged where it stretches the waits between a request's steps.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/ssl.h>
#include <unistd.h>

#include "core/hmac.hpp"
#include "support/program_runner.hpp"
#include "support/tls_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kIterations = 600'000;
constexpr int kRoundsDefault = 31;
const std::string kToken(64, 'c');
const std::string kName = "Ada";
const std::string kPassword = "a long and private passphrase";

// The TLS session of the last connection: each connection resumes it, as a
// browser does that has just loaded the sign-in page.
SSL_SESSION* g_session = nullptr;

// One request on a connection of its own; the whole answer, or "".
std::string exchange(int port, const std::string& request) {
  vh::test::TlsClient client;
  if (!client.open(port, g_session) || !client.send(request)) return "";
  std::string answer = client.receive_all();
  if (SSL_SESSION* next = client.take_session()) {
    SSL_SESSION_free(g_session);
    g_session = next;
  }
  client.close();
  return answer;
}

std::string form_post(int port, const std::string& path, const std::string& name,
                      const std::string& password = kPassword) {
  const std::string body = "csrf=" + kToken + "&name=" + name + "&password=" + password;
  return exchange(port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nCookie: csrf=" + kToken + "\r\nContent-Type: application/x-www-form-urlencoded" +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

int status_of(const std::string& answer) { return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0; }

// The "sid=<token>" pair of the answer's session cookie, or "".
std::string session_pair(const std::string& answer) {
  const size_t at = answer.find("Set-Cookie: sid=");
  return at == std::string::npos ? "" : answer.substr(at + 12, 68);
}

// The sign-in and the first page; false when either was not what it should be.
bool sign_in(int port) {
  const std::string answer = form_post(port, "/login", kName);
  const std::string sid = session_pair(answer);
  if (status_of(answer) != 303 || answer.find("Location: /dashboard\r\n") == std::string::npos || sid.empty())
    return false;
  const std::string page = exchange(port, "GET /dashboard HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                              "\r\nCookie: " + sid + "; csrf=" + kToken + "\r\n\r\n");
  // The dashboard, or the framed Not found page while it has no page: either
  // is a signed-in answer, never the sign-in wall's redirect.
  return status_of(page) == 200 || status_of(page) == 404;
}

// A name of its own each time, so that the throttle never holds it back.
bool unknown_name(int port, int n) {
  return status_of(form_post(port, "/login", "Nobody" + std::to_string(n))) == 401;
}

// Everything of a sign-in post but the password check: refused for its empty password.
bool unchecked(int port) { return status_of(form_post(port, "/login", kName, "")) == 400; }

struct Pbkdf2 {
  std::vector<uint8_t> block = std::vector<uint8_t>(4'096);
  vh::Memory m{block.data(), block.size()};
  Pbkdf2() { std::memcpy(block.data(), kPassword.data(), kPassword.size()); }
  void run() { vh::pbkdf2_hmac_sha256(m, 0, kPassword.size(), 256, 16, kIterations, 512, 32, 1'024); }
};

double seconds(const std::function<bool()>& step, bool& ok) {
  const Clock::time_point start = Clock::now();
  ok = step() && ok;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds a process has used, user and system: the program's from
// /proc, the benchmark's own from its clock.
double program_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));  // past the name, which may hold spaces
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // state to cmajflt
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double own_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kRoundsDefault;
  const char* env = std::getenv("VARNHOLT_PROGRAM");
  vh::test::ProgramCopy copy(env != nullptr ? env : VARNHOLT_PROGRAM_PATH, vh::test::shipped_grant_file());
  vh::test::ChildProcess child(copy.launch());
  std::string line;
  const std::optional<int> listening = child.read_listening_port(&line);
  if (!listening) {
    std::fprintf(stderr, "the program printed no HTTPS address line: %s\n", line.c_str());
    return 1;
  }
  const int port = *listening;
  if (status_of(form_post(port, "/setup", kName)) != 303 || !sign_in(port)) {
    std::fprintf(stderr, "the login could not be created and signed in\n");
    return 1;
  }

  Pbkdf2 reference;
  std::vector<double> pbkdf2, signed_in, decoy, refused;
  double pbkdf2_cpu = 0, sign_in_cpu = 0;
  bool ok = true;
  for (int i = 0; i < rounds; ++i) {
    const double own = own_cpu_seconds();
    pbkdf2.push_back(seconds([&] { reference.run(); return true; }, ok));
    pbkdf2_cpu += own_cpu_seconds() - own;
    const double program = program_cpu_seconds(child.pid());
    signed_in.push_back(seconds([&] { return sign_in(port); }, ok));
    sign_in_cpu += program_cpu_seconds(child.pid()) - program;
    decoy.push_back(seconds([&] { return unknown_name(port, i); }, ok));
    refused.push_back(seconds([&] { return unchecked(port); }, ok));
  }
  if (!ok) {
    std::fprintf(stderr, "a sign-in was not answered as it should be\n");
    return 1;
  }
  const double base = median(pbkdf2);
  std::printf("rounds                               %d\n", rounds);
  std::printf("PBKDF2-HMAC-SHA256, %llu iterations  %8.1f ms\n", static_cast<unsigned long long>(kIterations),
              base * 1e3);
  std::printf("sign-in: POST, 303, first page       %8.1f ms  %.3f x PBKDF2 (goal: at most 1.1)\n",
              median(signed_in) * 1e3, median(signed_in) / base);
  std::printf("sign-in by a name without a login    %8.1f ms  %.3f x PBKDF2\n", median(decoy) * 1e3,
              median(decoy) / base);
  // On a busy machine the waits between the steps of a request grow; the
  // CPU the program spends on a sign-in does not.
  std::printf("program CPU per sign-in              %8.1f ms  %.3f x the PBKDF2's CPU\n",
              sign_in_cpu / rounds * 1e3, sign_in_cpu / pbkdf2_cpu);
  std::printf("a sign-in post without a password     %8.1f ms  %.3f x PBKDF2\n", median(refused) * 1e3,
              median(refused) / base);
  return 0;
}
