// The database channels against a real database file in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "host/api/statements.hpp"
#include "host/db/db_channel.hpp"
#include "host/host.hpp"
#include "support/query_records.hpp"
#include "support/sqlite_file.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::Request;
using test::Result;

constexpr uint64_t kRead = kChannelDatabaseRead;
constexpr uint64_t kWrite = kChannelDatabaseWrite;
constexpr uint64_t kRequestAt = 4096;
constexpr uint64_t kResultAt = 4 * 1'048'576;

// Statements of the built-in catalogs used here.
constexpr int64_t kEveryEntity = stmt::R0_every_entity.index;
constexpr int64_t kOneEntity = stmt::R1_one_entity.index;          // $p0 id
constexpr int64_t kUpdateEntity = stmt::W0_update_an_entity.index;  // $p0 id, name, kind, notes, is_deleted
constexpr int64_t kInsertEntity = stmt::W1_insert_an_entity.index;  // name, kind, notes, is_deleted
constexpr int64_t kDeleteEntity = stmt::W2_delete_an_entity.index;  // $p0 id
constexpr int64_t kPastEitherCatalog = 1'000;

// Every table's rows and the whole schema, as one text.
std::string dump(const test::SqliteFile& d) {
  std::string all = d.text("SELECT type, name, sql FROM sqlite_master ORDER BY name");
  for (const char* table : {"entities", "req_types", "elig_types", "accounts"})
    all += "\n" + d.text(std::string("SELECT * FROM ") + table + " ORDER BY id");
  return all;
}

class DbChannelTest : public ::testing::Test {
 protected:
  test::TestMemory t;
  test::TempFolder folder;

  void SetUp() override {
    host::attach_memory(t.raw(), t.size());
    host::db::set_program_folder_for_tests(folder.path.c_str());
    ASSERT_TRUE(host::db::reserve_database_block());
  }
  void TearDown() override {
    host::db::close_database();
    host::db::set_program_folder_for_tests(nullptr);
    host::attach_memory(nullptr, 0);
  }

  int64_t send(uint64_t channel, const std::vector<uint8_t>& request) {
    std::memcpy(t.raw(kRequestAt), request.data(), request.size());
    return host::host_write(channel, t.raw(kRequestAt), request.size(), kRequestAt);
  }
  int64_t receive(uint64_t channel, uint64_t capacity = kQueryResultBytesMax) {
    return host::host_read(channel, t.raw(kResultAt), capacity, kResultAt);
  }
  Result result(uint64_t channel) {
    int64_t n = receive(channel);
    return n > 0 ? Result::parse(t.raw(kResultAt), static_cast<uint64_t>(n)) : Result{};
  }
  std::string run(uint64_t channel, const Request& request) {
    send(channel, request.build());
    return result(channel).summary();
  }
  void open() { ASSERT_EQ(receive(kRead), 0); }
};

TEST_F(DbChannelTest, FirstCallOpensBothChannelsInAPrivateFolderWithSchemaAndSeeds) {
  open();
  struct stat st{};
  ASSERT_EQ(stat((folder.path + "/data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  test::SqliteFile d(folder.database());
  EXPECT_EQ(d.text("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), "17");
  EXPECT_EQ(d.text("SELECT count(*), min(id), max(id) FROM req_types"), "8|1|8");
  EXPECT_EQ(d.text("SELECT count(*), min(id), max(id) FROM elig_types"), "9|1|9");
  EXPECT_EQ(d.text("PRAGMA journal_mode"), "wal");
}

TEST_F(DbChannelTest, OpeningAgainChangesNothing) {
  open();
  std::string before;
  {
    test::SqliteFile d(folder.database());
    d.run("UPDATE req_types SET name = 'mine' WHERE id = 2; DELETE FROM elig_types WHERE id = 9;"
          "INSERT INTO entities (name) VALUES ('Ada')");
    before = dump(d);
  }
  host::db::close_database();
  open();
  EXPECT_EQ(dump(test::SqliteFile(folder.database())), before);
}

TEST_F(DbChannelTest, StatusWordsOfOneRequestEach) {
  open();
  const std::string e0{'\xE0'}, nul("a\0b", 3);
  struct Case {
    const char* what;
    uint64_t channel;
    Request request;
    int64_t answer;  // of the write; -2: the request's own length
    const char* summary;
  };
  std::vector<Case> cases = {
      {"eight bytes", kRead, Request(0), 0, "1 0x0"},
      {"index past the read catalog", kRead, Request(kPastEitherCatalog), 0, "2 0x0"},
      {"index -1 on the read channel", kRead, Request(-1), 0, "2 0x0"},
      {"index past the write catalog", kWrite, Request(kPastEitherCatalog), 0, "2 0x0"},
      {"count unlike the entry's", kRead, Request(kOneEntity, 2).integer(1).integer(2), 0, "1 0x0"},
      {"parameter cut short", kRead, Request(kOneEntity, 1), 0, "1 0x0"},
      {"type word 3", kRead, Request(kOneEntity).param(3, 0), 0, "1 0x0"},
      {"null with a value", kRead, Request(kOneEntity).null(1), 0, "1 0x0"},
      {"null", kRead, Request(kOneEntity).null(), -2, "0 0x5"},
      {"text of the limit", kRead, Request(kOneEntity).text(std::string(5'503, 'x')), -2, "0 0x5"},
      {"text over the limit", kRead, Request(kOneEntity).text(std::string(5'504, 'x')), 0, "1 0x0"},
      {"overlong form", kRead, Request(kOneEntity).text("\xC0\x80"), 0, "1 0x0"},
      {"surrogate", kRead, Request(kOneEntity).text("\xED\xA0\x80"), 0, "1 0x0"},
      {"above U+10FFFF", kRead, Request(kOneEntity).text("\xF4\x90\x80\x80"), 0, "1 0x0"},
      {"lone continuation", kRead, Request(kOneEntity).text("\x80"), 0, "1 0x0"},
      {"cut-off sequence", kRead, Request(kOneEntity).text("ok" + e0), 0, "1 0x0"},
      {"NUL inside a text", kRead, Request(kOneEntity).text(nul), -2, "0 0x5"},
      {"statement fails", kWrite, Request(kInsertEntity).null().null().null().null(), 0, "3 0x0"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.request.build();
    if (std::string(c.what) == "eight bytes") bytes.resize(8);
    int64_t expected = c.answer == -2 ? static_cast<int64_t>(bytes.size()) : c.answer;
    EXPECT_EQ(send(c.channel, bytes), expected) << c.what;
    EXPECT_EQ(result(c.channel).summary(), c.summary) << c.what;
  }
}

TEST_F(DbChannelTest, WriteResultsCarryChangedRowsAndTheNewRowId) {
  auto insert = [](const std::string& name) { return Request(kInsertEntity).text(name).text("person").text("").integer(0); };
  EXPECT_EQ(run(kWrite, insert("Ada")), "0 1x2|1|1");
  EXPECT_EQ(run(kWrite, insert("Bea")), "0 1x2|1|2");
  EXPECT_EQ(run(kWrite, insert("Cy")), "0 1x2|1|3");
  // The text parameter is stored as sent, NUL and all, and read back the same.
  EXPECT_EQ(run(kWrite, insert(std::string("N\0ul", 4))), "0 1x2|1|4");
  EXPECT_EQ(run(kRead, Request(kOneEntity).integer(4)), std::string("0 1x5|4|N\0ul|person||0", 22));
  Request update = Request(kUpdateEntity).integer(99).text("x").text("y").text("").integer(0);
  EXPECT_EQ(run(kWrite, update), "0 1x2|0|0");
  test::SqliteFile(folder.database()).run("INSERT INTO entities (id, name) VALUES (-9223372036854775807 - 1, 'low')");
  EXPECT_EQ(run(kRead, Request(kEveryEntity)).substr(0, 35), "0 5x5|-9223372036854775808|low|pers");
  test::SqliteFile(folder.database()).run("UPDATE entities SET is_deleted = 1 WHERE id < 4");
  EXPECT_EQ(run(kRead, Request(kOneEntity).integer(1)), "0 1x5|1|Ada|person||1");
  for (int64_t id : {1, 2, 3}) send(kWrite, Request(kDeleteEntity).integer(id).build());
  EXPECT_EQ(result(kWrite).summary(), "0 1x2|1|0");
  EXPECT_EQ(run(kRead, Request(kOneEntity).integer(1)), "0 0x5");
}

TEST_F(DbChannelTest, ReadLimitsFailTheWholeStatement) {
  open();
  test::SqliteFile d(folder.database());
  d.run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 512) "
        "INSERT INTO entities (name) SELECT 'e' || i FROM n");
  Result r = result((send(kRead, Request(kEveryEntity).build()), kRead));
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.rows, 512u);
  EXPECT_TRUE(r.well_formed);
  d.run("INSERT INTO entities (name) VALUES ('one too many')");
  EXPECT_EQ(run(kRead, Request(kEveryEntity)), "3 0x0");

  d.run("DELETE FROM entities; INSERT INTO entities (id, name) VALUES (1, printf('%.5503c', 'x'))");
  EXPECT_EQ(run(kRead, Request(kOneEntity).integer(1)).substr(0, 12), "0 1x5|1|xxxx");
  d.run("UPDATE entities SET name = name || 'x'");
  EXPECT_EQ(run(kRead, Request(kOneEntity).integer(1)), "3 0x0");

  // 200 cells of 5,500 bytes are more than the 1 MiB a result may take.
  d.run("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 201) "
        "INSERT INTO entities (id, name) SELECT i, printf('%.5500c', 'y') FROM n");
  d.run("DELETE FROM entities WHERE id = 1");
  EXPECT_EQ(run(kRead, Request(kEveryEntity)), "3 0x0");
  d.run("DELETE FROM entities WHERE id > 181");
  EXPECT_EQ(run(kRead, Request(kEveryEntity)).substr(0, 10), "0 180x5|2|");
}

TEST_F(DbChannelTest, PendingResultRules) {
  EXPECT_EQ(receive(kWrite), 0);  // nothing pending yet
  ASSERT_GT(send(kRead, Request(kOneEntity).integer(1).build()), 0);
  int64_t length = receive(kRead);
  ASSERT_EQ(length, 24 + 0);  // no row, five columns: the header alone
  EXPECT_EQ(receive(kRead, static_cast<uint64_t>(length) - 1), -1);
  EXPECT_EQ(result(kRead).summary(), "0 0x5");
  EXPECT_EQ(result(kRead).summary(), "0 0x5");
  // The write channel's index -1 answers -1 and leaves nothing pending.
  send(kWrite, Request(kInsertEntity).text("a").text("b").text("c").integer(0).build());
  EXPECT_EQ(send(kWrite, Request(-1).build()), -1);
  EXPECT_EQ(receive(kWrite), 0);
}

TEST_F(DbChannelTest, TheWriteChannelIsOpenedAtTheFirstCallOfEither) {
  open();
  // Take the data folder away: a write channel that opened only now would fail.
  ASSERT_EQ(rename((folder.path + "/data").c_str(), (folder.path + "/moved").c_str()), 0);
  ASSERT_EQ(mkdir((folder.path + "/data").c_str(), 0700), 0);
  ASSERT_EQ(rmdir((folder.path + "/data").c_str()), 0);
  { std::FILE* f = std::fopen((folder.path + "/data").c_str(), "w"); std::fclose(f); }
  EXPECT_EQ(run(kWrite, Request(kInsertEntity).text("a").text("b").text("c").integer(0)), "0 1x2|1|1");
}

// A data folder that cannot be written ends the process with the message and exit code 7.
TEST_F(DbChannelTest, AnUnwritableDataFolderEndsTheProcessWithCodeSeven) {
  { std::FILE* f = std::fopen((folder.path + "/data").c_str(), "w"); std::fclose(f); }
  EXPECT_EXIT(receive(kRead), ::testing::ExitedWithCode(7), "");
}

// A database locked by another process past the busy time-out ends the
// process at its first call, not at some later write.
TEST_F(DbChannelTest, ALockedDatabaseEndsTheProcessWithCodeSeven) {
  open();
  host::db::close_database();
  test::SqliteFile d(folder.database());
  d.run("BEGIN IMMEDIATE");
  EXPECT_EXIT(receive(kRead), ::testing::ExitedWithCode(7), "");
  d.run("ROLLBACK");
}

TEST_F(DbChannelTest, ALockReleasedWithinTheBusyTimeOutIsWaitedFor) {
  open();
  host::db::close_database();
  test::SqliteFile d(folder.database());
  d.run("BEGIN IMMEDIATE");
  std::thread release([&] {
    usleep(300'000);
    d.run("ROLLBACK");
  });
  EXPECT_EQ(receive(kRead), 0);
  release.join();
}

}  // namespace
}  // namespace vh
