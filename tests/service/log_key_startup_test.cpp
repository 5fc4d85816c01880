// Black-box: the real program, copied into a temporary folder with its own
// user folders and a good database key, refuses to start on a log key it
// cannot use and says so when the key is too short to keep a log.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/grant_file.hpp"

namespace vh {
namespace {

namespace fs = std::filesystem;

constexpr int kOutputWaitMs = 15'000;
const char kRefusal[] =
    "This program's log key, the environment variable VARNHOLT_LOG_KEY, is not set, is empty, is "
    "longer than 255 characters or is not ASCII, so it did not start.\r\n";
const char kLogOff[] =
    "The log is off: its key, the environment variable VARNHOLT_LOG_KEY, has fewer than 32 "
    "characters, so no log line is written.\r\n";

class Program {
 public:
  // Starts the copied program with the log key set to key, or unset.
  explicit Program(const std::optional<std::string>& key) {
    const char* program = std::getenv("VARNHOLT_PROGRAM");
    if (program == nullptr) return;
    char tmpl[] = "/tmp/varnholt-logkey-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    folder_ = tmpl;
    const fs::path copy = folder_ / "varnholt";
    fs::copy_file(program, copy);
    test::copy_grant_file_to(folder_);
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      if (chdir(folder_.c_str()) != 0) _exit(126);
      setenv("HOME", folder_.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
      setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
      unsetenv("LOCALAPPDATA");
      setenv("VARNHOLT_DB_KEY", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 1);
      if (key)
        setenv("VARNHOLT_LOG_KEY", key->c_str(), 1);
      else
        unsetenv("VARNHOLT_LOG_KEY");
      execl(copy.c_str(), copy.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    // The grant report comes first.
    for (int i = 0; i < test::shipped_grant_report_lines(); ++i) read_line();
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  bool started() const { return pid_ > 0; }

  // The output up to and including the next LF, or up to the end of output.
  std::string read_line() {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOutputWaitMs);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) break;
      line += c;
      if (c == '\n') break;
    }
    return line;
  }
  // The exit code, or -1 when the program did not end in time.
  int exit_code() {
    for (int i = 0; i < kOutputWaitMs / 100; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(100'000);
    }
    return -1;
  }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
};

TEST(LogKeyAtStartUp, AKeyTheLogCannotUseStopsTheProgramBeforeItListens) {
  const std::optional<std::string> keys[] = {
      std::nullopt, std::string(), std::string(256, 'k'),
      "\xc3\xa9 is not ASCII, and the rest is long enough"};
  for (const auto& key : keys) {
    SCOPED_TRACE(key ? key->size() : 0);
    Program p(key);
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.read_line(), kRefusal);
    EXPECT_EQ(p.read_line(), "");  // nothing else, no address line
    EXPECT_EQ(p.exit_code(), 1);
  }
}

TEST(LogKeyAtStartUp, AShortKeySaysTheLogIsOffAndTheProgramStarts) {
  Program p(std::string(31, 'k'));
  ASSERT_TRUE(p.started());
  EXPECT_EQ(p.read_line(), kLogOff);
  EXPECT_NE(p.read_line().find("://127.0.0.1:"), std::string::npos);
}

TEST(LogKeyAtStartUp, AGoodKeyAddsNoLine) {
  Program p(std::string(32, 'k'));
  ASSERT_TRUE(p.started());
  EXPECT_NE(p.read_line().find("://127.0.0.1:"), std::string::npos);
}

}  // namespace
}  // namespace vh
