// The Reminders page, a switch and the hourly job against the real program
// over HTTPS, with the relay's folder renamed away and replaced while it runs:
// the page names the folder and asks for a restart, the switch says what it
// saved and that the outbox was not written, and the job says so on the
// console, each until a restart opens the folder that is there. The
// program's wall clock is moved on by an hour through a clock preloaded into
// it, so that its hourly schedule fires at the test's word.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/program_runner.hpp"
#include "support/session_row.hpp"
#include "support/signed_in_request.hpp"
#include "support/sqlite_file.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

namespace fs = std::filesystem;

const std::string kToken(64, 'd');
const std::string kCsrf = std::string(32, 'f') + std::string(32, '3');
constexpr char kSet[] = "kind=req&ref=12&account=3&e1=1&e10=1&back=1";
constexpr char kFolderToCheck[] =
    "<p>It is the folder named relay/outbox beside Varnholt, which Varnholt must be able to read and change. Once "
    "it can, restart Varnholt and try once more.</p>";
constexpr char kOutboxLine[] =
    "nightly: step failed: outbox: the outbox could not be written in the folder named relay/outbox beside "
    "Varnholt; once Varnholt can read and change that folder, restart Varnholt\n";

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "(no file)";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RemindersProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("VARNHOLT_PROGRAM"), nullptr);
    std::ofstream(shift_file()) << "0";
    ASSERT_NO_FATAL_FAILURE(start());
    SqliteFile(copy_.database())
        .run("INSERT INTO users (id, name, password_hash) VALUES (1, 'u', 'x');" + session_row_sql(kToken, 1) +
             ";"
             "INSERT INTO entities (id, name) VALUES (1, 'Ada');"
             "INSERT INTO institutions (id, name) VALUES (1, 'Bank');"
             "INSERT INTO accounts (id, institution_id, entity_id, label, account_number, routing_number)"
             " VALUES (3, 1, 1, 'Checking', '', '');"
             "INSERT INTO requirements (id, account_id, type_id, label, due_on, lead_days, starts_on, window_days)"
             " VALUES (12, 3, (SELECT min(id) FROM req_types), 'Spend 500', date('now', '+20 days'), 14,"
             " date('now'), 40)");
  }

  // The program with the clock the test moves on preloaded.
  void start() {
    Launch launch = copy_.launch();
    launch.preload = {VARNHOLT_CLOCK_SHIFT};
    launch.environment["VARNHOLT_TEST_CLOCK_SHIFT"] = shift_file().string();
    ASSERT_TRUE(program_.start(launch));
    std::string line;
    const std::optional<int> listening = program_.read_listening_port(&line);
    ASSERT_TRUE(listening) << line;
    port_ = *listening;
  }
  fs::path shift_file() const { return copy_.folder() / "clock-shift"; }
  fs::path outbox_folder() const { return copy_.folder() / "relay" / "outbox"; }

  Reply send(const std::string& method, const std::string& target, const std::string& body = "") {
    return parse_reply(signed_in_request(port_, kToken, kCsrf, method, target, body));
  }
  Reply nudge(const std::string& fields) { return send("POST", "/nudge", "csrf=" + kCsrf + "&" + fields); }
  std::string switches() const {
    return SqliteFile(copy_.database())
        .text("SELECT group_concat(name || '=' || value, ',') FROM (SELECT name, value FROM settings "
              "WHERE name LIKE 'nudge.%' ORDER BY name)");
  }

  // Moves the program's clock on by an hour past the last move, so that the
  // next pass of its loop runs the hourly job, and reads its console up to
  // the job's start line; answers the job lines read before it, which earlier
  // runs printed. The lines of this run follow, read by the caller.
  std::string start_job() {
    shift_hours_ += 1;
    std::ofstream(shift_file()) << shift_hours_ * 3'600;
    std::string earlier;
    for (std::string line = program_.read_line(); line != "schedule nightly started\n"; line = program_.read_line()) {
      if (line.empty()) return earlier + "(no start line)";
      if (line.starts_with("nightly:")) earlier += line;
    }
    return earlier;
  }

  ProgramCopy copy_;
  ChildProcess program_;
  int port_ = 0;
  int shift_hours_ = 0;
};

TEST_F(RemindersProgram, ARelayFolderRenamedAwayAndReplacedIsToldByThePageASwitchAndTheJobUntilARestart) {
  // The relay installed; the page looks for its marker, which opens the folder.
  fs::create_directories(outbox_folder());
  std::ofstream(outbox_folder() / "relay.installed") << "";
  Reply page = send("GET", "/reminders");
  ASSERT_EQ(page.status, 200);
  ASSERT_NE(page.body.find("Discord settings"), std::string::npos);
  ASSERT_EQ(nudge("kind=none").status, 303);
  const std::string first_outbox = R"({"v":1,"rows":[]})";
  ASSERT_EQ(file_text(outbox_folder() / "outbox.json"), first_outbox);

  // The folder moved aside, as a backup would be, and a new one with the marker in its place.
  const fs::path away = copy_.folder() / "relay" / "outbox-old";
  fs::rename(outbox_folder(), away);
  fs::create_directory(outbox_folder());
  std::ofstream(outbox_folder() / "relay.installed") << "";

  page = send("GET", "/reminders");
  EXPECT_EQ(page.status, 500);
  EXPECT_EQ(page.header("X-Host-Refusal"), "");
  EXPECT_NE(page.body.find("<p class=lead>The relay folder could not be read, so Varnholt cannot tell whether the "
                           "relay is installed, and the reminders are not shown.</p>" + std::string(kFolderToCheck)),
            std::string::npos)
      << page.raw.substr(0, 600);

  const Reply set = nudge(kSet);
  EXPECT_EQ(set.status, 500);
  EXPECT_EQ(set.header("X-Host-Refusal"), "");
  EXPECT_NE(set.body.find("<p class=msg>The relay folder could not be changed, so only part of this change was "
                          "saved.</p><p>Saved: the requirement&#39;s reminder of its due date is now on; the "
                          "requirement&#39;s reminder of the end of its day window is now on.</p><p>Not saved: the "
                          "outbox the relay sends reminders from. It stays as it was.</p>" +
                          std::string(kFolderToCheck) +
                          "<p><a class=button href=/reminders>Back to Reminders</a></p>"),
            std::string::npos)
      << set.raw.substr(0, 600);
  EXPECT_EQ(switches(), "nudge.1.12=1,nudge.10.12=1");

  // The hourly job says it on the console in one line, at every run, and
  // writes neither folder.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(start_job(), "");
    EXPECT_EQ(program_.read_line(), kOutboxLine);
  }
  // No request is served while the job runs: once this one is answered, it has ended.
  EXPECT_EQ(send("GET", "/sender").status, 200);
  EXPECT_EQ(file_text(outbox_folder() / "outbox.json"), "(no file)");
  EXPECT_EQ(file_text(away / "outbox.json"), first_outbox);

  // A restart opens the folder that is there: the page, the job and the switches work in it.
  program_.stop();
  ASSERT_NO_FATAL_FAILURE(start());
  page = send("GET", "/reminders");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<span class='pill done'>active</span>"), std::string::npos);
  EXPECT_EQ(start_job(), "");
  EXPECT_EQ(send("GET", "/sender").status, 200);
  const std::string both = R"({"v":1,"rows":[{"k":"1-12","msg":1,"days":6},{"k":"10-12","msg":10,"days":40}]})";
  EXPECT_EQ(file_text(outbox_folder() / "outbox.json"), both);
  EXPECT_EQ(nudge("kind=req&ref=12&account=3&back=1").location(), "/reminders");
  EXPECT_EQ(file_text(outbox_folder() / "outbox.json"), R"({"v":1,"rows":[]})");
  // The job after the restart printed no failed step.
  EXPECT_EQ(start_job(), "");
}

}  // namespace
}  // namespace vh::test
