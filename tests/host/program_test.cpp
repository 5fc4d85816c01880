// Runs the real program: it listens on loopback only and prints its address;
// a console it cannot write to at start ends it with the console's own code.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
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

TEST(Program, AStandardOutputWithNoRoomEndsTheStartWithTheConsoleCode) {
  vh::test::UserFolders folders;
  // Every write to it fails for want of space (ENOSPC): the grant report is
  // not shown, as with a closed one.
  Launch l = built(false);
  l.stdout_file = "/dev/full";
  ChildProcess c(l);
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

// The schema script's text, as both catalogs carry it.
const char* schema_script() {
  return vh::host::db::catalog_text(vh::host::db::kWriteCatalog, vh::host::db::kWriteCatalog.schema_offset);
}

// The engine's own words for the schema script run on a database that holds
// a table by the name of one of its views.
std::string schema_failure_on_a_table_named(const std::string& name) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, ("CREATE TABLE " + name + " (id INTEGER)").c_str(), nullptr, nullptr, nullptr);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, schema_script(), nullptr, nullptr, &error);
  EXPECT_NE(rc, SQLITE_OK);
  const std::string words = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  return words;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The console line the program ends with on a data file it could not make
// ready: the sentence, the lead and the engine's words, and one full stop.
std::string not_ready_line(const std::string& words) {
  const bool stopped = !words.empty() && words.back() == '.';
  return std::string(vh::host::db::kDataFileNotReadyMessage) + vh::host::db::kEngineWordsLead + words +
         (stopped ? "" : ".") + "\r\n";
}

// Starts the program on its folder as it stands and expects it to end at
// once with that console line and exit code 7.
void expect_stop_with(const ProgramCopy& copy, const std::string& line) {
  ChildProcess run(copy.launch());
  ASSERT_TRUE(run.started());
  run.skip_grant_report();
  EXPECT_EQ(run.read_line(), line);
  EXPECT_EQ(run.wait_exit(), 7);
}

// A data file that opens but that the schema script cannot make ready says
// so, with the engine's words, not that the folder must be writable; the
// program still ends with code 7, and the file's tables are left as they
// were. Words that end in their own full stop (a trigger's) get no second one.
TEST(ProgramData, ADataFileTheSchemaCannotMakeReadyEndsTheProgramWithTheEnginesWordsAndCodeSeven) {
  const std::string refused = "The seed rows are refused here.";
  const std::string tables = "SELECT group_concat(type || ' ' || name) FROM sqlite_master";
  const struct {
    const char* what;
    std::string setup;
    std::string words;
    std::string check;  // SQL whose answer the failed start leaves as it was
    std::string left;
  } cases[] = {
      {"a table named live_offers", "CREATE TABLE live_offers (id INTEGER)",
       schema_failure_on_a_table_named("live_offers"), tables, "table live_offers"},
      {"a table named accounts_safe_to_close", "CREATE TABLE accounts_safe_to_close (id INTEGER)",
       schema_failure_on_a_table_named("accounts_safe_to_close"), tables, "table accounts_safe_to_close"},
      {"a table named account_offers", "CREATE TABLE account_offers (id INTEGER)",
       schema_failure_on_a_table_named("account_offers"), tables, "table account_offers"},
      {"a table named requirement_progress", "CREATE TABLE requirement_progress (id INTEGER)",
       schema_failure_on_a_table_named("requirement_progress"), tables, "table requirement_progress"},
      {"a table named offer_payouts", "CREATE TABLE offer_payouts (id INTEGER)",
       schema_failure_on_a_table_named("offer_payouts"), tables, "table offer_payouts"},
      {"a trigger that refuses the seed in words of its own",
       std::string(schema_script()) +
           ";DELETE FROM req_types; CREATE TRIGGER refuse_seed BEFORE INSERT ON req_types BEGIN "
           "SELECT RAISE(ABORT, '" + refused + "'); END",
       refused, "SELECT count(*) FROM req_types", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.words.empty());
    ProgramCopy copy;
    std::filesystem::create_directory(copy.folder() / "data");
    { vh::test::SqliteFile(copy.database()).run(c.setup); }
    expect_stop_with(copy, not_ready_line(c.words));
    EXPECT_EQ(vh::test::SqliteFile(copy.database()).text(c.check), c.left);
  }
}

// A data file that is damaged or no database at all (random bytes, a
// database whose header was overwritten, one cut short) stops the program
// with the sentence of a file that could not be made ready, in the engine's
// words, not that its folder must be writable: exit code 7, and the file
// left byte for byte as it was. A side file the engine cannot make beside a
// sound database (its shared-memory file a link to nowhere, as in a folder
// the program cannot write to) is still the folder's sentence.
TEST(ProgramData, ADamagedDataFileEndsTheProgramWithTheEnginesWordsAndCodeSevenAndIsLeftAsItWas) {
  std::mt19937_64 random(48);
  std::string noise(20'000, '\0');
  for (char& b : noise) b = static_cast<char>(random());
  constexpr size_t kPage = 4'096;
  const std::string folder_line = std::string(vh::host::db::kDataFileMessage) + "\r\n";
  const struct {
    const char* what;
    std::function<void(const std::string& database)> damage;
    std::string line;
  } cases[] = {
      {"random bytes", [&](const std::string& database) { write_file_bytes(database, noise); },
       not_ready_line("file is not a database")},
      {"a header overwritten",
       [](const std::string& database) {
         std::string bytes = file_bytes(database);
         bytes.replace(0, 16, "Not SQLite file.");
         write_file_bytes(database, bytes);
       },
       not_ready_line("file is not a database")},
      {"cut short",
       [](const std::string& database) {
         const std::string bytes = file_bytes(database);
         ASSERT_GE(bytes.size(), 4 * kPage);
         write_file_bytes(database, bytes.substr(0, bytes.size() / kPage / 2 * kPage));
       },
       not_ready_line("database disk image is malformed")},
      {"its shared-memory file a link to nowhere",
       [](const std::string& database) {
         std::filesystem::create_symlink("/nowhere/at/all", database + "-shm");
       },
       folder_line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramCopy copy;
    std::filesystem::create_directory(copy.folder() / "data");
    { vh::test::SqliteFile(copy.database()).run(schema_script()); }
    c.damage(copy.database());
    const std::string before = file_bytes(copy.database());
    expect_stop_with(copy, c.line);
    EXPECT_EQ(file_bytes(copy.database()), before);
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
