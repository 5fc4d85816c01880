/*
 * Starts and watches copies of the built program for black-box tests. ProgramCopy makes a
 * temporary folder holding the program and a grant file and yields the Launch to run it.
 * ChildProcess::start forks and executes that Launch with its stdout on a pipe, the read methods
 * poll that pipe against deadlines, and wait_exit or stop reap the child. pid_ and out_ are set by
 * start and go back to -1 once the child is reaped or the pipe is closed.
 */
#include "support/program_runner.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>


// The sanitizers' runtime the tests' program is built with; none outside
// the tests' own build (the benchmarks).
#ifndef VARNHOLT_SANITIZER_RUNTIME
#define VARNHOLT_SANITIZER_RUNTIME ""
#endif

namespace vh::test {

namespace fs = std::filesystem;

namespace {

// How often a wait looks again.
constexpr int kPollMs = 50;

bool before(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::steady_clock::now() < deadline;
}

}  // namespace

// Binds port 0 so the kernel picks a free loopback port, reads it back and closes the socket,
// leaving the port for the caller to bind; answers 0 when any step fails.
int free_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  close(fd);
  return bound ? ntohs(a.sin_port) : 0;
}

std::map<std::string, std::optional<std::string>> with_test_keys() {
  return {{"VARNHOLT_DB_KEY", kTestDbKey}, {"VARNHOLT_LOG_KEY", kTestLogKey}};
}

bool ChildProcess::start(const Launch& launch) {
  // Kills and reaps any earlier child and closes its pipe before pid_ and out_ are reused.
  stop();
  if (launch.argv.empty()) return false;
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Everything the child needs is made before the fork.
  std::vector<char*> args;
  for (const std::string& a : launch.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The sanitizer runtime comes first, then each preload joined by ':'; LD_PRELOAD is set only
  // when launch.preload is not empty.
  std::string preload = VARNHOLT_SANITIZER_RUNTIME;
  for (const std::string& library : launch.preload) preload += (preload.empty() ? "" : ":") + library;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    if (launch.close_stdout) close(1);
    if (!launch.stdout_file.empty()) {
      const int file = open(launch.stdout_file.c_str(), O_WRONLY);
      // Distinct exit codes tell the failed step apart: 124 the stdout file, 125 the stack limit,
      // 126 the folder, 127 exec. The file is opened without O_CREAT, so it must already exist.
      if (file < 0 || dup2(file, 1) != 1) _exit(124);
      close(file);
    }
    if (!launch.folder.empty() && chdir(launch.folder.c_str()) != 0) _exit(126);
    if (launch.stack) {
      const rlimit stack{static_cast<rlim_t>(launch.stack->soft), static_cast<rlim_t>(launch.stack->hard)};
      if (setrlimit(RLIMIT_STACK, &stack) != 0) _exit(125);
    }
    for (const auto& [name, value] : launch.environment) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    if (!launch.preload.empty()) setenv("LD_PRELOAD", preload.c_str(), 1);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent drops the write end so that a read sees end of file once the child and anything
  // that inherited the pipe have closed theirs.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  pid_ = pid;
  out_ = fds[0];
  ended_ = false;
  return true;
}

std::string ChildProcess::read_line(std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (out_ >= 0 && !ended_ && before(deadline)) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    char c;
    // Reads one byte at a time so nothing past the newline is taken from the pipe, leaving it for
    // the next read; a line cut short by the deadline or by end of file is returned as it stands.
    if (read(out_, &c, 1) != 1) {
      ended_ = true;
      break;
    }
    line += c;
    if (c == '\n') break;
  }
  return line;
}

void ChildProcess::skip_grant_report() {
  for (int i = 0; i < shipped_grant_report_lines(); ++i) read_line();
}

std::optional<int> ChildProcess::read_listening_port(std::string* line) {
  skip_grant_report();
  const std::string address = read_line();
  if (line != nullptr) *line = address;
  constexpr std::string_view kPrefix = "https://127.0.0.1:";
  if (address.rfind(kPrefix, 0) != 0) return std::nullopt;
  const int port = std::atoi(address.c_str() + kPrefix.size());
  if (port <= 0) return std::nullopt;
  return port;
}

std::string ChildProcess::read_output(std::chrono::milliseconds limit, size_t enough) {
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Each read takes up to 4096 bytes, so the output can pass enough by up to 4095.
  while (out_ >= 0 && !ended_ && output.size() < enough && before(deadline)) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0)
      ended_ = true;
    else
      output.append(buffer, static_cast<size_t>(n));
  }
  return output;
}

int ChildProcess::wait_exit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return kStillRunning;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A do-while, so a zero limit still checks once; a reaped child leaves pid_ at -1, so stop will
  // not signal it.
  do {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : kSignalled;
    }
    usleep(kPollMs * 1000);
  } while (before(deadline));
  return kStillRunning;
}

bool ChildProcess::waits_for_next_client(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0 && before(deadline)) {
    // The first field of this file is the number of the call the process's main thread is blocked
    // in.
    std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
    std::string call;
    in >> call;
    // poll, or ppoll where the C library uses it.
    if (call == "7" || call == "271") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void ChildProcess::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (out_ >= 0) close(out_);
  out_ = -1;
}

void ChildProcess::close_output() {
  if (out_ >= 0) close(out_);
  out_ = -1;
}

ProgramCopy::ProgramCopy() : ProgramCopy(built_program(), std::nullopt) {
  if (!folder_.empty()) copy_grant_file_to(folder_);
}

ProgramCopy::ProgramCopy(const fs::path& program, const std::optional<std::string>& grants) {
  std::string pattern = (fs::temp_directory_path() / "varnholt-copy-XXXXXX").string();
  // On failure folder_ stays empty: nothing is copied, and the destructor removes nothing.
  if (mkdtemp(pattern.data()) == nullptr) return;
  folder_ = pattern;
  fs::copy_file(program, this->program());
  if (grants) std::ofstream(folder_ / kGrantFileName, std::ios::binary) << *grants;
}

ProgramCopy::~ProgramCopy() {
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

Launch ProgramCopy::launch() const {
  Launch l;
  l.argv = {program().string()};
  l.environment = with_test_keys();
  return l;
}

}  // namespace vh::test
