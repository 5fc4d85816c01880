// Black-box: the real program, copied into a temporary folder with a grant
// file of the test's choosing (or none), refuses or passes its grant check.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/grant_file.hpp"
#include "support/program_runner.hpp"

namespace vh::test {
namespace {

namespace fs = std::filesystem;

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

// Runs a copy of program beside the grant file (none when absent) until it
// ends, or until its console holds `enough` bytes.
Outcome run(const fs::path& program, const std::optional<std::string>& grants,
            size_t enough = SIZE_MAX) {
  ProgramCopy copy(program, grants);
  ChildProcess child(copy.launch());
  Outcome o;
  o.console = child.read_output(kProgramWait, enough);
  if (child.output_ended()) o.exit_code = child.wait_exit();
  return o;
}

TEST(GrantCheck, TheShippedFileStartsTheProgramAndItsGrantsAreShown) {
  const std::string expected = shipped_grant_report();
  ASSERT_GT(expected.size(), std::string(kGrantsPassedLine).size());
  Outcome o = run(built_program(), shipped_grant_file(), expected.size());
  EXPECT_EQ(o.console.substr(0, expected.size()), expected);
}

TEST(GrantCheck, AMissingOrEditedFileIsRefusedWithItsOwnExitCode) {
  Outcome missing = run(built_program(), std::nullopt);
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(missing.console, kMissing);
  Outcome edited = run(built_program(), shipped_grant_file() + " ");
  EXPECT_EQ(edited.exit_code, 4);
  EXPECT_EQ(edited.console, kAltered);
  // Too large for the check to read whole: another file all the same.
  for (size_t size : {size_t{65'535}, size_t{1'048'577}}) {
    SCOPED_TRACE(size);
    const std::string shipped = shipped_grant_file();
    Outcome large = run(built_program(), shipped + std::string(size - shipped.size(), ' '));
    EXPECT_EQ(large.exit_code, 4);
    EXPECT_EQ(large.console, kAltered);
  }
}

TEST(GrantCheck, AFileOfTheWrongShapeIsRefusedOnlyAfterItsDigestMatched) {
  // This build of the program carries the digest of a file whose "grants" is one text.
  const std::string misshapen = read_file(VARNHOLT_MISSHAPEN_GRANTS);
  Outcome o = run(VARNHOLT_MISSHAPEN_PROGRAM, misshapen);
  EXPECT_EQ(o.exit_code, 5);
  EXPECT_EQ(o.console, kMalformed);
  Outcome shipped = run(VARNHOLT_MISSHAPEN_PROGRAM, shipped_grant_file());
  EXPECT_EQ(shipped.exit_code, 4);
  EXPECT_EQ(shipped.console, kAltered);
}

}  // namespace
}  // namespace vh::test
