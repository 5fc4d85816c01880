// Black-box: the real program, copied into a temporary folder with its own
// user folders and a good database key, refuses to start on a log key it
// cannot use and says so when the key is too short to keep a log.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/program_runner.hpp"

namespace vh {
namespace {

const char kRefusal[] =
    "This program's log key, the environment variable VARNHOLT_LOG_KEY, is not set, is empty, is "
    "longer than 255 characters or is not ASCII, so it did not start.\r\n";
const char kLogOff[] =
    "The log is off: its key, the environment variable VARNHOLT_LOG_KEY, has fewer than 32 "
    "characters, so no log line is written.\r\n";

// The copied program started with the log key set to key, or unset, past its
// grant report.
class Program {
 public:
  explicit Program(const std::optional<std::string>& key) {
    test::Launch launch = copy_.launch();
    launch.environment["VARNHOLT_LOG_KEY"] = key;
    if (child_.start(launch)) child_.skip_grant_report();
  }
  bool started() const { return child_.started(); }
  // The output up to and including the next LF, or up to the end of output.
  std::string read_line() { return child_.read_line(); }
  // The exit code, or -1 when the program did not end in time.
  int exit_code() { return child_.wait_exit(); }

 private:
  test::ProgramCopy copy_;
  test::ChildProcess child_;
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
