// ./run.sh and the program's folder outside the checkout: a login and a
// person written over HTTPS through the first run are there for the program
// that a second run builds after the build folder was removed, under the
// same keys, and the folder holds the program, its grant file, its static
// files and the folders the program made, and nothing of the build.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/program_runner.hpp"
#include "support/tls_client.hpp"
#include "support/user_folders.hpp"

namespace vh::test {
namespace {

namespace fs = std::filesystem;

// One build of the Release program and its start, on a loaded machine of two cores.
constexpr std::chrono::minutes kBuildAndStartMax{12};
constexpr char kAddressPrefix[] = "https://127.0.0.1:";
const std::string kCsrf = std::string(32, 'c') + std::string(32, '5');
constexpr char kLogin[] = "household";
constexpr char kPassword[] = "a password long enough";
constexpr char kPerson[] = "Lindqvist";

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program's own folders, which it makes as it needs them.
const std::set<std::string> kProgramsFolders = {"data", "uploads", "logs", "relay"};

// Every name in the folder, with "/" after each folder, and the same below it,
// but for the program's own folders and what they hold.
std::set<std::string> tree(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const fs::path name = fs::relative(e.path(), folder);
    if (!kProgramsFolders.contains(name.begin()->string()))
      names.insert(name.string() + (e.is_directory() ? "/" : ""));
  }
  return names;
}

class RunScript : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "varnholt-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    run_.stop();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path home() const { return root_ / "home"; }
  fs::path build() const { return root_ / "build"; }

  // Starts ./run.sh on the test's folders (the user's folders, and with them
  // the keys file, are the fixture's) and waits for the program's address
  // line; the port, or nullopt with everything it printed in output_.
  std::optional<int> start() {
    Launch l;
    l.argv = {std::string(VARNHOLT_SOURCE_DIR) + "/run.sh"};
    l.environment = {{"VARNHOLT_HOME", home().string()},
                     {"VARNHOLT_BUILD_DIR", build().string()},
                     {"VARNHOLT_DB_KEY", std::nullopt},
                     {"VARNHOLT_LOG_KEY", std::nullopt}};
    output_.clear();
    if (!run_.start(l)) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + kBuildAndStartMax;
    while (!run_.output_ended() && std::chrono::steady_clock::now() < deadline) {
      const std::string line = run_.read_line(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
      output_ += line;
      if (line.rfind(kAddressPrefix, 0) == 0) return std::atoi(line.c_str() + sizeof kAddressPrefix - 1);
    }
    return std::nullopt;
  }

  // Ends the program as Ctrl+C in its terminal does.
  void interrupt() {
    kill(run_.pid(), SIGINT);
    EXPECT_EQ(run_.wait_exit(), ChildProcess::kSignalled);
    run_.stop();
  }

  // One request with the test's CSRF cookie (and the session's, when given):
  // the whole answer.
  static std::string send(int port, const std::string& method, const std::string& target,
                          const std::string& session = "", const std::string& body = "") {
    TlsClient c;
    if (!c.open(port)) return {};
    std::string head = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nCookie: csrf=" + kCsrf + (session.empty() ? "" : "; sid=" + session) + "\r\n";
    if (method == "POST")
      head += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n";
    if (!c.send(head + "\r\n" + body)) return {};
    return c.receive_all();
  }
  // Signs in through the form (setup or sign-in); the new session's token.
  static std::string sign_in(int port, const std::string& action) {
    const std::string answer = send(port, "POST", action, "",
                                    "csrf=" + kCsrf + "&name=" + kLogin + "&password=" + kPassword);
    std::smatch token;
    EXPECT_TRUE(std::regex_search(answer, token, std::regex("\r\nSet-Cookie: sid=([0-9a-f]+);"))) << answer;
    return token.size() > 1 ? token[1].str() : "";
  }

  fs::path root_;
  UserFolders users_;
  ChildProcess run_;
  std::string output_;
};

TEST_F(RunScript, ARebuildAfterTheBuildFolderIsRemovedStartsOnTheFirstRunsRecords) {
  std::optional<int> port = start();
  ASSERT_TRUE(port) << output_;
  const std::string first = sign_in(*port, "/setup");
  const std::string added = send(*port, "POST", "/entities/new", first,
                                 "csrf=" + kCsrf + "&name=" + kPerson + "&kind=person&notes=");
  ASSERT_EQ(added.rfind("HTTP/1.1 303", 0), 0u) << added;
  interrupt();
  // The keys the script made, which the sealed values need.
  const fs::path keys = fs::path(users_.config()) / "varnholt" / "keys.env";
  const std::string made = file_bytes(keys);
  ASSERT_NE(made, "");

  fs::remove_all(build());
  port = start();
  ASSERT_TRUE(port) << output_;
  const std::string people = send(*port, "GET", "/entities", sign_in(*port, "/login"));
  EXPECT_EQ(people.rfind("HTTP/1.1 200", 0), 0u) << people.substr(0, 300);
  EXPECT_NE(people.find(kPerson), std::string::npos);
  interrupt();
  EXPECT_EQ(file_bytes(keys), made);

  // The program is the one just built, beside the grant file and the static
  // files of the source tree; the rest is the program's own.
  EXPECT_EQ(file_bytes(home() / "varnholt"), file_bytes(build() / "bin" / "varnholt"));
  EXPECT_EQ(file_bytes(home() / "Varnholt.grants.json"),
            file_bytes(fs::path(VARNHOLT_SOURCE_DIR) / "Varnholt.grants.json"));
  std::set<std::string> expected = {"varnholt", "Varnholt.grants.json", "static/"};
  for (const auto& e : fs::directory_iterator(fs::path(VARNHOLT_SOURCE_DIR) / "static")) {
    expected.insert("static/" + e.path().filename().string());
    EXPECT_EQ(file_bytes(home() / "static" / e.path().filename()), file_bytes(e.path()));
  }
  EXPECT_EQ(tree(home()), expected);
}

}  // namespace
}  // namespace vh::test
