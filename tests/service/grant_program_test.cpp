// Black-box: the real program, copied into a temporary folder with a grant
// file of the test's choosing (or none), refuses or passes its grant check.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/grant_file.hpp"

namespace vh::test {
namespace {

namespace fs = std::filesystem;

constexpr auto kRunLimit = std::chrono::seconds(20);
const std::string kMissing =
    "The app is refusing to start: the grant file was not found beside this program. Nothing "
    "was opened.\n";
const std::string kAltered =
    "The app is refusing to start: the grant file is not the one this program was built with "
    "(its SHA-256 differs). Nothing was opened.\n";
const std::string kMalformed =
    "The app is refusing to start: the grant file is not a JSON object with a \"grants\" list "
    "of text. Nothing was opened.\n";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  int exit_code = -1;  // -1: still running when its output was complete
  std::string console;
};

class GrantCheck : public testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  // Runs a copy of program beside the grant file (none when absent) until it
  // ends, or until its console holds `enough` bytes.
  Outcome run(const fs::path& program, const std::optional<std::string>& grants,
              size_t enough = SIZE_MAX) {
    char tmpl[] = "/tmp/varnholt-grants-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return {};
    folder_ = tmpl;
    const fs::path copy = folder_ / "varnholt";
    fs::copy_file(program, copy);
    if (grants) std::ofstream(folder_ / "Varnholt.grants.json", std::ios::binary) << *grants;
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      if (chdir(folder_.c_str()) != 0) _exit(126);
      setenv("HOME", folder_.c_str(), 1);
      setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
      unsetenv("LOCALAPPDATA");
      execl(copy.c_str(), copy.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    Outcome o;
    bool ended = false;  // its console closed: the program has ended
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (!ended && o.console.size() < enough && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[4096];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0)
        ended = true;
      else
        o.console.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (ended && WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
    return o;
  }

  fs::path folder_;
};

TEST_F(GrantCheck, TheShippedFileStartsTheProgramAndItsGrantsAreShown) {
  const std::string expected = shipped_grant_report();
  ASSERT_GT(expected.size(), std::string(kGrantsPassedLine).size());
  Outcome o = run(built_program(), shipped_grant_file(), expected.size());
  EXPECT_EQ(o.console.substr(0, expected.size()), expected);
}

TEST_F(GrantCheck, AMissingOrEditedFileIsRefusedWithItsOwnExitCode) {
  Outcome missing = run(built_program(), std::nullopt);
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(missing.console, kMissing);
  TearDown();
  Outcome edited = run(built_program(), shipped_grant_file() + " ");
  EXPECT_EQ(edited.exit_code, 4);
  EXPECT_EQ(edited.console, kAltered);
}

TEST_F(GrantCheck, AFileOfTheWrongShapeIsRefusedOnlyAfterItsDigestMatched) {
  // This build of the program carries the digest of a file whose "grants" is one text.
  const std::string misshapen = read_file(VARNHOLT_MISSHAPEN_GRANTS);
  Outcome o = run(VARNHOLT_MISSHAPEN_PROGRAM, misshapen);
  EXPECT_EQ(o.exit_code, 5);
  EXPECT_EQ(o.console, kMalformed);
  TearDown();
  Outcome shipped = run(VARNHOLT_MISSHAPEN_PROGRAM, shipped_grant_file());
  EXPECT_EQ(shipped.exit_code, 4);
  EXPECT_EQ(shipped.console, kAltered);
}

}  // namespace
}  // namespace vh::test
