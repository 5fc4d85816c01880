// Runs the real program: it listens on loopback only and prints its address;
// a console it cannot write to ends it with a failed channel call.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/db/db_channel.hpp"
#include "support/grant_file.hpp"
#include "support/query_records.hpp"
#include "support/tls_client.hpp"
#include "support/user_folders.hpp"

namespace {

const char* program() {
  const char* p = std::getenv("VARNHOLT_PROGRAM");
  return p ? p : "varnholt";
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // the program's standard output
};

Child start(bool close_stdout, const char* path = program()) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    if (close_stdout) close(1);
    // The program refuses to start without a database key.
    setenv("VARNHOLT_DB_KEY", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 1);
    setenv("VARNHOLT_LOG_KEY", "a log key of more than thirty-two characters", 1);
    execl(path, path, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

std::string read_line(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}
// Reads past the grant report the program prints first.
void skip_grant_report(int fd) {
  for (int i = 0; i < vh::test::shipped_grant_report_lines(); ++i) read_line(fd);
}

int wait_exit(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(100'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}

// The local addresses in /proc/net/tcp (and tcp6) that listen on the port.
std::string listening_addresses(int port) {
  std::string found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string slot, local, remote, state;
      row >> slot >> local >> remote >> state;
      auto colon = local.rfind(':');
      if (state == "0A" && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
        found += local.substr(0, colon) + " ";
    }
  }
  return found;
}

TEST(Program, ListensOnLoopbackOnlyAndAnswersOverTls) {
  vh::test::UserFolders folders;  // the program's key and certificate go here
  Child c = start(false);
  ASSERT_GT(c.pid, 0);
  // The grant report comes first, then the address line.
  const std::string prefix = "https://127.0.0.1:";
  skip_grant_report(c.out);
  std::string line = read_line(c.out);
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line << " (exit " << wait_exit(c.pid) << ")";
  int port = std::stoi(line.substr(prefix.size()));
  EXPECT_EQ(listening_addresses(port), "0100007F ");
  vh::test::TlsClient client;
  ASSERT_TRUE(client.open(port));
  EXPECT_TRUE(client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(client.receive_all().rfind("HTTP/1.1 404 ", 0), 0u);
  EXPECT_TRUE(client.saw_close_notify());
  client.close();
  // The service runs until it is stopped.
  kill(c.pid, SIGKILL);
  wait_exit(c.pid);
  close(c.out);
  // The program made its pair in the user's folders.
  EXPECT_TRUE(std::ifstream(folders.certificate_file("varnholt")).good());
  EXPECT_TRUE(std::ifstream(folders.key_file("varnholt")).good());
}

TEST(Program, AClosedStandardOutputIsAFailedChannelCall) {
  vh::test::UserFolders folders;
  // Its console channel answers -1, so the first line written ends the
  // process with exit code 3; no socket or file took descriptor 1 instead.
  Child c = start(true);
  ASSERT_GT(c.pid, 0);
  EXPECT_EQ(wait_exit(c.pid), 3);
  close(c.out);
}

// The program copied into a temporary folder, to see what it does with its data file.
struct Copy {
  vh::test::TempFolder folder;
  std::string program = folder.path + "/varnholt";
  Copy() {
    const char* built = std::getenv("VARNHOLT_PROGRAM");
    std::string command = std::string("cp '") + (built ? built : "varnholt") + "' '" + program + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    vh::test::copy_grant_file_to(folder.path);
  }
};

TEST(ProgramData, AnUnwritableDataFolderEndsTheProgramWithTheMessageAndCodeSeven) {
  vh::test::UserFolders folders;
  Copy copy;
  // A regular file where the "data" folder belongs: nothing can be created in it, root or not.
  std::ofstream(copy.folder.path + "/data") << "not a folder";
  Child run = start(false, copy.program.c_str());
  ASSERT_GT(run.pid, 0);
  skip_grant_report(run.out);
  EXPECT_EQ(read_line(run.out), std::string(vh::host::db::kDataFileMessage) + "\r");
  EXPECT_EQ(wait_exit(run.pid), 7);
  close(run.out);
}

TEST(ProgramData, StartUpCreatesThePrivateDataFolderAndTheDatabaseBeforeListening) {
  vh::test::UserFolders folders;
  Copy copy;
  Child run = start(false, copy.program.c_str());
  ASSERT_GT(run.pid, 0);
  skip_grant_report(run.out);
  std::string line = read_line(run.out);
  EXPECT_EQ(line.rfind("http", 0), 0u) << line;
  struct stat st{};
  ASSERT_EQ(stat(copy.folder.database().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(stat((copy.folder.path + "/data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  kill(run.pid, SIGKILL);
  waitpid(run.pid, nullptr, 0);
  close(run.out);
}

}  // namespace
