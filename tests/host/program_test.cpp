// Runs the real program: it listens on loopback only and prints its address;
// a console it cannot write to at start ends it with the console's own code.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/db/catalog.hpp"
#include "host/db/db_channel.hpp"
#include "support/grant_file.hpp"
#include "support/program_runner.hpp"
#include "support/sqlite_file.hpp"
#include "support/tls_client.hpp"
#include "support/user_folders.hpp"

namespace {

using vh::test::ChildProcess;
using vh::test::Launch;
using vh::test::ProgramCopy;

// The built program itself, with both keys (it refuses to start without them).
Launch built(bool close_stdout) {
  Launch l;
  l.argv = {vh::test::built_program().string()};
  l.environment = vh::test::with_test_keys();
  l.close_stdout = close_stdout;
  return l;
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
  ChildProcess c(built(false));
  ASSERT_TRUE(c.started());
  // The grant report comes first, then the address line.
  const std::string prefix = "https://127.0.0.1:";
  c.skip_grant_report();
  std::string line = c.read_line();
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line << " (exit " << c.wait_exit() << ")";
  int port = std::stoi(line.substr(prefix.size()));
  EXPECT_EQ(listening_addresses(port), "0100007F ");
  vh::test::TlsClient client;
  ASSERT_TRUE(client.open(port));
  EXPECT_TRUE(client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // Signed out, the application's answer is the way to the sign-in page.
  EXPECT_EQ(client.receive_all().rfind("HTTP/1.1 303 ", 0), 0u);
  EXPECT_TRUE(client.saw_close_notify());
  client.close();
  // The service runs until it is stopped.
  c.stop();
  // The program made its pair in the user's folders.
  EXPECT_TRUE(std::ifstream(folders.certificate_file("varnholt")).good());
  EXPECT_TRUE(std::ifstream(folders.key_file("varnholt")).good());
}

TEST(Program, AClosedStandardOutputEndsTheStartWithTheConsoleCode) {
  vh::test::UserFolders folders;
  // Its console channel answers -1, so the grant report cannot be shown and
  // the start ends with exit code 8 before the database is opened; no socket
  // or file took descriptor 1 instead.
  ChildProcess c(built(true));
  ASSERT_TRUE(c.started());
  EXPECT_EQ(c.wait_exit(), 8);
}

TEST(ProgramData, AnUnwritableDataFolderEndsTheProgramWithTheMessageAndCodeSeven) {
  ProgramCopy copy;
  // A regular file where the "data" folder belongs: nothing can be created in it, root or not.
  std::ofstream(copy.folder() / "data") << "not a folder";
  ChildProcess run(copy.launch());
  ASSERT_TRUE(run.started());
  run.skip_grant_report();
  EXPECT_EQ(run.read_line(), std::string(vh::host::db::kDataFileMessage) + "\r\n");
  EXPECT_EQ(run.wait_exit(), 7);
}

// The engine's own words for the schema script run on a database that holds
// a table by the name of one of its views.
std::string schema_failure_on_a_table_named(const std::string& name) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, ("CREATE TABLE " + name + " (id INTEGER)").c_str(), nullptr, nullptr, nullptr);
  char* error = nullptr;
  const int rc = sqlite3_exec(
      db, vh::host::db::catalog_text(vh::host::db::kWriteCatalog, vh::host::db::kWriteCatalog.schema_offset), nullptr,
      nullptr, &error);
  EXPECT_NE(rc, SQLITE_OK);
  const std::string words = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  return words;
}

// A data file that opens but that the schema script cannot make ready says
// so, with the engine's words, not that the folder must be writable; the
// program still ends with code 7, and the file is left as it was.
TEST(ProgramData, ADataFileTheSchemaCannotMakeReadyEndsTheProgramWithTheEnginesWordsAndCodeSeven) {
  for (const char* view : {"live_offers", "accounts_safe_to_close", "account_offers"}) {
    SCOPED_TRACE(view);
    ProgramCopy copy;
    std::filesystem::create_directory(copy.folder() / "data");
    { vh::test::SqliteFile(copy.database()).run(std::string("CREATE TABLE ") + view + " (id INTEGER)"); }
    const std::string words = schema_failure_on_a_table_named(view);
    ASSERT_FALSE(words.empty());
    ChildProcess run(copy.launch());
    ASSERT_TRUE(run.started());
    run.skip_grant_report();
    EXPECT_EQ(run.read_line(), std::string(vh::host::db::kDataFileNotReadyMessage) + vh::host::db::kEngineWordsLead +
                                   words + ".\r\n");
    EXPECT_EQ(run.wait_exit(), 7);
    EXPECT_EQ(vh::test::SqliteFile(copy.database()).text("SELECT group_concat(type || ' ' || name) FROM sqlite_master"),
              std::string("table ") + view);
  }
}

TEST(ProgramData, StartUpCreatesThePrivateDataFolderAndTheDatabaseBeforeListening) {
  ProgramCopy copy;
  ChildProcess run(copy.launch());
  ASSERT_TRUE(run.started());
  run.skip_grant_report();
  std::string line = run.read_line();
  EXPECT_EQ(line.rfind("http", 0), 0u) << line;
  struct stat st{};
  ASSERT_EQ(stat(copy.database().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(stat((copy.folder() / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
