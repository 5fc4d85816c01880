// The log's folder renamed away and replaced while the real program runs:
// every change after it is saved as before, with no log line in either
// folder, and the console says so once, at the first change whose line could
// not be written, not at each; a restart opens the folder that is there and
// the log goes on in it.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/running_program.hpp"
#include "support/session_row.hpp"
#include "support/signed_in_request.hpp"
#include "support/sqlite_file.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

namespace fs = std::filesystem;

const std::string kToken(64, 'c');
const std::string kCsrf = std::string(32, 'a') + std::string(32, '9');
constexpr char kGapLine[] =
    "The log could not be written in the folder named logs beside Varnholt. Changes are still saved, but without "
    "log lines until a restart; once Varnholt can read and change that folder, restart it.\n";

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "(no file)";
  return std::string(std::istreambuf_iterator<char>(in), {});
}
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class LogGapProgram : public RunningProgram {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RunningProgram::SetUp());
    SqliteFile(copy_.database())
        .run("INSERT INTO users (id, name, password_hash) VALUES (1, 'u', 'x');" + session_row_sql(kToken, 1));
  }
  Reply add_person(const std::string& name) {
    return parse_reply(signed_in_request(port_, kToken, kCsrf, "POST", "/entities/new",
                                         "csrf=" + kCsrf + "&name=" + name + "&notes="));
  }
  std::string people() const {
    return SqliteFile(copy_.database()).text("SELECT group_concat(name, ',') FROM (SELECT name FROM entities ORDER BY id)");
  }
  // Ends the program and answers all it printed after its address line.
  std::string console_until_stopped() {
    kill(program_.pid(), SIGTERM);
    return program_.read_output();
  }
  fs::path logs() const { return copy_.folder() / "logs"; }
};

TEST_F(LogGapProgram, ChangesAreSavedWithoutLogLinesAndTheConsoleSaysSoOnceUntilARestart) {
  ASSERT_EQ(add_person("Ann").status, 303);
  const std::string before = file_text(logs() / "app.log");
  ASSERT_NE(before.find("entities added, id 1 "), std::string::npos) << before;

  // The folder moved aside, as a backup would be, and a new one made in its place.
  const fs::path away = copy_.folder() / "logs-old";
  fs::rename(logs(), away);
  fs::create_directory(logs());
  for (const char* name : {"Ben", "Cleo", "Dov"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(add_person(name).status, 303);
  }
  EXPECT_EQ(people(), "Ann,Ben,Cleo,Dov");
  const std::string console = console_until_stopped();
  EXPECT_EQ(count_of(console, kGapLine), 1u) << console;
  EXPECT_EQ(file_text(away / "app.log"), before);
  EXPECT_TRUE(fs::is_empty(logs()));

  // A restart opens the folder that is there, and the log goes on in it.
  ASSERT_TRUE(program_.start(copy_.launch()));
  const std::optional<int> listening = program_.read_listening_port();
  ASSERT_TRUE(listening);
  port_ = *listening;
  EXPECT_EQ(add_person("Eve").status, 303);
  EXPECT_NE(file_text(logs() / "app.log").find("entities added, id 5 "), std::string::npos);
  EXPECT_EQ(count_of(console_until_stopped(), kGapLine), 0u);
}

}  // namespace
}  // namespace vh::test
