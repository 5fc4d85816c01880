// The real program, copied into a temporary folder, and its data file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/db/db_channel.hpp"
#include "support/query_records.hpp"

namespace {

struct Copy {
  vh::test::TempFolder folder;
  std::string program = folder.path + "/varnholt";
  Copy() {
    const char* built = std::getenv("VARNHOLT_PROGRAM");
    std::string command = std::string("cp '") + (built ? built : "varnholt") + "' '" + program + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
};

struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child start(const std::string& program) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    // The program refuses to start without a database key.
    setenv("VARNHOLT_DB_KEY", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// Reads until the first line feed or the end, at most 4 KiB and 10 seconds.
std::string first_line(int fd) {
  std::string line;
  char c;
  for (int i = 0; i < 4096; ++i) {
    if (read(fd, &c, 1) != 1) break;
    line += c;
    if (c == '\n') break;
  }
  return line;
}

int exit_code(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(100'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}

TEST(ProgramData, AnUnwritableDataFolderEndsTheProgramWithTheMessageAndCodeSeven) {
  Copy copy;
  // A regular file where the "data" folder belongs: nothing can be created in it, root or not.
  std::ofstream(copy.folder.path + "/data") << "not a folder";
  Child run = start(copy.program);
  ASSERT_GT(run.pid, 0);
  EXPECT_EQ(first_line(run.out), std::string(vh::host::db::kDataFileMessage) + "\r\n");
  EXPECT_EQ(exit_code(run.pid), 7);
  close(run.out);
}

TEST(ProgramData, StartUpCreatesThePrivateDataFolderAndTheDatabaseBeforeListening) {
  Copy copy;
  Child run = start(copy.program);
  ASSERT_GT(run.pid, 0);
  std::string line = first_line(run.out);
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
