// Starting a real program in the black-box tests: a child process whose
// standard output is a pipe the test reads, every wait bounded in time, and a
// copy of the built program in a temporary folder with its grant file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/grant_file.hpp"
#include "support/user_folders.hpp"

namespace vh::test {

// The keys a started program gets unless a test sets its own: the program
// refuses to start without a database key and a log key.
inline constexpr const char kTestDbKey[] =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline constexpr const char kTestLogKey[] = "a log key of more than thirty-two characters";

// How long a test waits for a line, the output or the exit of a program: a
// bound for a program that hangs, not a time to meet: on a loaded machine a
// sanitized program took over 20 seconds to print its address line.
inline constexpr std::chrono::milliseconds kProgramWait{120'000};

// What to start: argv[0] is the program's path.
struct Launch {
  std::vector<std::string> argv;
  std::string folder;  // the working folder; empty: the test's own
  // Set in the child before it starts; nullopt unsets the variable.
  std::map<std::string, std::optional<std::string>> environment;
  bool close_stdout = false;  // start it with descriptor 1 closed
  // The stack limit it starts with (soft and hard, in bytes); nullopt: the test's own.
  struct StackLimit {
    uint64_t soft, hard;
  };
  std::optional<StackLimit> stack;
  // A file it writes its output to in place of the pipe the test reads; empty: the pipe.
  std::string stdout_file;
  // Libraries of the tests' own preloaded into it (LD_PRELOAD), after the
  // sanitizers' runtime when the tests are built with it, since that must
  // come first.
  std::vector<std::string> preload;
};

// A loopback port that was free a moment ago, for a program that must be told
// which port to take (the tests' own servers take port 0 instead).
int free_loopback_port();

// The environment with both keys set.
std::map<std::string, std::optional<std::string>> with_test_keys();

// A started child; it is killed and reaped when the object goes.
class ChildProcess {
 public:
  // The exit code answers for a child killed by a signal, and for one still running.
  static constexpr int kSignalled = -2;
  static constexpr int kStillRunning = -1;

  ChildProcess() = default;
  explicit ChildProcess(const Launch& launch) { start(launch); }
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the pipe or the process could not be made.
  bool start(const Launch& launch);
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The next line of its output with its LF; what came before the output
  // ended or the time ran out when no whole line came.
  std::string read_line(std::chrono::milliseconds limit = kProgramWait);
  // Reads past the grant report the program prints first.
  void skip_grant_report();
  // Reads past the grant report and answers the port of the address line
  // "https://127.0.0.1:<port>" that follows it; nullopt (with the line in
  // `line`) when the next line is not that.
  std::optional<int> read_listening_port(std::string* line = nullptr);
  // Its output until it ends, `enough` bytes have come or the time runs out.
  std::string read_output(std::chrono::milliseconds limit = kProgramWait, size_t enough = SIZE_MAX);
  // True once read_output or read_line saw the output end.
  bool output_ended() const { return ended_; }
  // True once it waits in poll(2): past its answer and the connection's end,
  // in its main loop's wait for the next client (its first blocking call
  // after the client's close_notify); false when the time ran out first.
  bool waits_for_next_client(std::chrono::milliseconds limit = kProgramWait) const;
  // Its exit code once it ended within the limit, else kStillRunning (it
  // keeps running) or kSignalled.
  int wait_exit(std::chrono::milliseconds limit = kProgramWait);
  // Kills it (when it still runs), reaps it and closes the pipe.
  void stop();
  // Closes the reading end of its output, as a terminal or log reader that went away.
  void close_output();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool ended_ = false;
};

// The built program (or another) copied into a fresh temporary folder, with
// fresh user folders for its key and certificate for the object's life.
class ProgramCopy {
 public:
  // The built program beside the grant file it was built with.
  ProgramCopy();
  // program beside a grant file holding grants, or none when absent.
  ProgramCopy(const std::filesystem::path& program, const std::optional<std::string>& grants);
  ~ProgramCopy();
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path program() const { return folder_ / "varnholt"; }
  std::string database() const { return (folder_ / "data" / "Varnholt.sqlite").string(); }
  const UserFolders& users() const { return users_; }
  // Starts the copy with both keys set.
  Launch launch() const;

 private:
  UserFolders users_;
  std::filesystem::path folder_;
};

}  // namespace vh::test
