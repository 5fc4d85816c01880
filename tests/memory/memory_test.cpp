// What the running program keeps in its memory once it has answered: after
// each request below, and before any other, the test reads every writable
// mapping of the program's process (its heap, its stack, the anonymous
// mappings, the libraries' data and the working memory) through
// /proc/<pid>/mem and finds none of the secrets that request or any before
// it carried or revealed.
//
// The values looked for are the secrets: passwords, the session tokens, the
// credential fields and the account and routing numbers. Each is stored
// sealed or as a hash, never in clear, so a copy in the program's memory is
// one the program failed to clear. A login name, a label or a bank's name is
// stored in clear and sits in the database engine's page cache by right, so
// none is looked for. (An uploaded document is kept in clear too, but in the
// uploads folder, not in a cache of the program's: its bytes are looked for.)
// Every value is letters and digits only, so the form encoding and the HTML
// escaping leave it as it is.
//
// Built and run on the builds without sanitizers only (the Release build of
// CI, under build/rel): AddressSanitizer keeps freed heap blocks in its
// quarantine and poisons rather than clears them, and moves stack frames to a
// heap of its own, so under it the program's memory holds copies that the
// program itself would have cleared or handed back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pages/records/multipart_form.hpp"
#include "support/running_program.hpp"
#include "support/sqlite_file.hpp"
#include "support/tls_client.hpp"

namespace vh::test {
namespace {

const std::string kCsrf = std::string(32, 'c') + std::string(32, '5');
const std::string kStaleCsrf = std::string(32, 'd') + std::string(32, '6');
constexpr char kFormType[] = "application/x-www-form-urlencoded";
constexpr size_t kAnswerMax = 4u << 20;

// One writable mapping of the program's address space.
struct Mapping {
  uint64_t start = 0, end = 0;
  std::string name;
};

std::vector<Mapping> writable_mappings(pid_t pid) {
  std::vector<Mapping> found;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream row(line);
    std::string range, perms, offset, device, inode, name;
    row >> range >> perms >> offset >> device >> inode;
    std::getline(row >> std::ws, name);
    if (perms.size() < 2 || perms[1] != 'w') continue;
    const size_t dash = range.find('-');
    found.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                     std::stoull(range.substr(dash + 1), nullptr, 16), name});
  }
  return found;
}

// The bytes of one mapping, as far as the kernel lets them be read.
std::string mapping_bytes(int mem, const Mapping& m) {
  std::string bytes(m.end - m.start, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = pread(mem, bytes.data() + got, bytes.size() - got, static_cast<off_t>(m.start + got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Where the values lie in the program's writable memory: per value and
// mapping, how many copies and where the first is; empty when there is none.
std::string copies_in(pid_t pid, const std::vector<std::string>& values) {
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (mem < 0) return "cannot open /proc/" + std::to_string(pid) + "/mem: " + std::strerror(errno);
  std::ostringstream out;
  uint64_t read_bytes = 0;
  for (const Mapping& m : writable_mappings(pid)) {
    const std::string bytes = mapping_bytes(mem, m);
    read_bytes += bytes.size();
    for (const std::string& v : values) {
      const size_t first = bytes.find(v);
      if (first == std::string::npos) continue;
      size_t copies = 0;
      for (size_t at = first; at != std::string::npos; at = bytes.find(v, at + 1)) ++copies;
      out << v << ": " << copies << " in " << (m.name.empty() ? "[anonymous]" : m.name) << ", the first at +0x"
          << std::hex << first << " (0x" << m.start + first << ")" << std::dec << "\n";
    }
  }
  close(mem);
  // The working memory alone is tens of MiB: a read that came back short is no pass.
  if (read_bytes < (64u << 20)) out << "only " << read_bytes << " bytes of writable memory could be read\n";
  return out.str();
}

struct Answer {
  int status = 0;
  std::string raw;
  std::string header(const std::string& name) const {
    const std::string key = "\r\n" + name + ": ";
    const size_t at = raw.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return raw.substr(from, raw.find("\r\n", from) - from);
  }
};

// One request of the test: what it carries or reveals, what it is, and
// what its answer must be.
struct Step {
  const char* what;
  std::vector<std::string> secrets;
  std::string method, target, body;
  int status;
  // Text its answer shows (the secret it reveals), or nothing.
  std::string shows = "";
  // Bytes sent after the body its Content-Length declares, in the same write.
  std::string after = "";
  std::string type = kFormType;
  // Its answer starts a session, whose token is carried from then on.
  bool signs_in = false;
};

std::string form(const std::string& fields, const std::string& csrf = kCsrf) { return "csrf=" + csrf + "&" + fields; }

class ProgramMemory : public RunningProgram {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RunningProgram::SetUp());
    SqliteFile(copy_.database())
        .run("INSERT INTO entities (id, name) VALUES (1, 'Ada');"
             "INSERT INTO institutions (id, name) VALUES (1, 'Bank')");
  }
  void TearDown() override {
    if (session_ != nullptr) SSL_SESSION_free(session_);
  }

  // The step's request on a connection of its own, resuming the TLS session
  // of the one before, with the headers a browser sends.
  Answer send(const Step& step) {
    TlsClient c;
    if (!c.open(port_, session_)) return {};
    std::string r = step.method + " " + step.target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                    "\r\nUser-Agent: Mozilla/5.0\r\nAccept: text/html\r\nCookie: csrf=" + kCsrf;
    if (!sid_.empty()) r += "; sid=" + sid_;
    r += "\r\n";
    if (step.method == "POST")
      r += "Origin: https://127.0.0.1:" + std::to_string(port_) + "\r\nContent-Type: " + step.type +
           "\r\nContent-Length: " + std::to_string(step.body.size()) + "\r\n";
    if (!c.send(r + "\r\n" + step.body + step.after)) return {};
    Answer a;
    a.raw = c.receive_all(kAnswerMax);
    if (a.raw.rfind("HTTP/1.1 ", 0) == 0) a.status = std::atoi(a.raw.c_str() + 9);
    if (session_ != nullptr) SSL_SESSION_free(session_);
    session_ = c.take_session();
    return a;
  }

  // Sends the step, checks its answer, and finds none of the secrets carried
  // so far in the program's memory.
  void run(const Step& step) {
    carried_.insert(carried_.end(), step.secrets.begin(), step.secrets.end());
    const Answer a = send(step);
    ASSERT_EQ(a.status, step.status) << a.raw.substr(0, 600);
    if (!step.shows.empty()) {
      ASSERT_NE(a.raw.find(step.shows), std::string::npos) << a.raw.substr(0, 600);
    }
    if (step.signs_in) {
      const std::string cookie = a.header("Set-Cookie");
      ASSERT_EQ(cookie.rfind("sid=", 0), 0u) << a.raw.substr(0, 600);
      sid_ = cookie.substr(4, 64);
      carried_.push_back(sid_);
    }
    ASSERT_TRUE(program_.waits_for_next_client());
    EXPECT_EQ(copies_in(program_.pid(), carried_), "");
  }

  std::string sid_;
  SSL_SESSION* session_ = nullptr;
  std::vector<std::string> carried_;
};

TEST_F(ProgramMemory, NoSecretARequestCarriedOrRevealedStaysOnceItIsAnswered) {
  // A client may send anything after the declared body: here more fields,
  // over 6 KB of them.
  std::string trailing;
  while (trailing.size() < 6'000) trailing += "&more=TrailingSecret5Oq3Zc";
  const std::string file = "DocumentHead6Wv3Kp" + file_bytes(100'000) + "DocumentTail6Rj8Ne";
  const Step steps[] = {
      {"the setup", {"Kq7vSetupPw3nLx9Tz"}, "POST", "/setup", form("name=keeper&password=Kq7vSetupPw3nLx9Tz"), 303,
       "", "", kFormType, true},
      {"a sign-in", {}, "POST", "/login", form("name=keeper&password=Kq7vSetupPw3nLx9Tz"), 303, "", "", kFormType,
       true},
      {"a refused sign-in", {"Wr0ngGuessPw5Hj2Mc8"}, "POST", "/login", form("name=keeper&password=Wr0ngGuessPw5Hj2Mc8"),
       401},
      {"a password change", {"FreshPw6Yb4Ns1Qe7Vu"}, "POST", "/password",
       form("name=keeper&current=Kq7vSetupPw3nLx9Tz&fresh=FreshPw6Yb4Ns1Qe7Vu&again=FreshPw6Yb4Ns1Qe7Vu"), 200},
      {"an account opened with its numbers", {"40918273645501", "072913845"}, "POST", "/accounts/new",
       form("institution_id=1&entity_id=1&label=Checking&kind=checking&account_number=40918273645501"
            "&routing_number=072913845"),
       303},
      {"an account page with its numbers", {}, "GET", "/account?id=1", "", 200, "40918273645501"},
      {"a credential add", {"UserAdd1Gx5Rf", "CredPwAdd1Tm8Zk4", "SecretWordsAdd1Pw9Jd", "NotesAdd1Hy3Vc"}, "POST",
       "/cred/new",
       form("account=1&label=Online&username=UserAdd1Gx5Rf&password=CredPwAdd1Tm8Zk4&secrets=SecretWordsAdd1Pw9Jd"
            "&notes=NotesAdd1Hy3Vc"),
       303},
      {"its edit page", {}, "GET", "/cred/edit?id=1&account=1", "", 200, "value='CredPwAdd1Tm8Zk4'"},
      {"its edit", {"UserEdit2Bn6Wq", "CredPwEdit2Lp3Xs7", "SecretWordsEdit2Kf4Ug", "NotesEdit2Dz8Ra"}, "POST",
       "/cred/edit",
       form("id=1&account=1&label=Online&username=UserEdit2Bn6Wq&password=CredPwEdit2Lp3Xs7"
            "&secrets=SecretWordsEdit2Kf4Ug&notes=NotesEdit2Dz8Ra"),
       303},
      {"an edit from a page drawn before that edit", {"UserDrawn7Vk2Qe", "CredPwDrawn7Hs5Tn3", "NotesDrawn7Jb6Wy"},
       "POST", "/cred/edit",
       form("id=1&account=1&label=Online&username=UserDrawn7Vk2Qe&password=CredPwDrawn7Hs5Tn3"
            "&notes=NotesDrawn7Jb6Wy&fingerprint=" + std::string(64, '0')),
       409},
      {"a refused credential post (no date)", {"UserBad3Cv2Hm", "CredPwBad3Qs6Yn1", "SecretWordsBad3Eo5Ti"}, "POST",
       "/cred/new",
       form("account=1&label=Online&updated_on=someday&username=UserBad3Cv2Hm&password=CredPwBad3Qs6Yn1"
            "&secrets=SecretWordsBad3Eo5Ti"),
       400},
      {"an expired form", {"UserStale4Jw7Pa", "CredPwStale4Mk2Rb9", "SecretWordsStale4Xe1Gl"}, "POST", "/cred/new",
       form("account=1&label=Online&username=UserStale4Jw7Pa&password=CredPwStale4Mk2Rb9"
            "&secrets=SecretWordsStale4Xe1Gl",
            kStaleCsrf),
       403},
      {"a credential add with bytes after its body", {"UserMore5Ti8Fs", "CredPwMore5Nh4Wd6", "TrailingSecret5Oq3Zc"},
       "POST", "/cred/new", form("account=1&label=Online&username=UserMore5Ti8Fs&password=CredPwMore5Nh4Wd6"), 303,
       "", trailing},
      // Over the receive buffer, the request is read to its declared end,
      // and what follows it in the same TLS record is never read at all.
      {"a credential add larger than the receive buffer, with bytes after its body in its last record",
       {"UserLarge7Pz4Qe", "CredPwLarge7Hv2Ws", "TrailingLarge7Mx5Rb"}, "POST", "/cred/new",
       form("account=1&label=Online&username=UserLarge7Pz4Qe&password=CredPwLarge7Hv2Ws&padding=" +
            std::string(20'000, 'p')),
       303, "", "&more=TrailingLarge7Mx5Rb"},
      // A static request is answered before the application: its name is
      // what it carried.
      {"a static file that is not there", {"StaticName7Wq2Lp"}, "GET", "/static/StaticName7Wq2Lp.css", "", 404},
      {"a document upload", {"DocumentHead6Wv3Kp", "DocumentTail6Rj8Ne"}, "POST", "/doc/new",
       multipart_body({{"account", "1"}, {"csrf", kCsrf}, {"label", "Statement"}, {"file", file, std::string("s.pdf")}}),
       303, "", "", std::string("multipart/form-data; boundary=") + kFormBoundary},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_NO_FATAL_FAILURE(run(step));
  }
}

}  // namespace
}  // namespace vh::test
