// The database bridge over the real database channels and a database file in
// a temporary folder.
#include "service/trusted/db_bridge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/database_fixture.hpp"
#include "service/layout.hpp"
#include "support/query_records.hpp"
#include "support/sqlite_file.hpp"

namespace vh {
namespace {

using namespace service_layout;
using test::Request;
using test::Result;

struct Statement {
  uint64_t channel, catalog;
};
constexpr Statement kRead{kChannelDatabaseRead, kCatalogRead};
constexpr Statement kWrite{kChannelDatabaseWrite, kCatalogWrite};

class DbBridgeTest : public test::DatabaseFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DatabaseFixture::SetUp());
    open_database();
  }

  int64_t exec(Statement s, const std::vector<uint8_t>& request) {
    m.copy_in(kRequestAt, request.data(), request.size());
    return db_exec(m, s.channel, kRequestAt, request.size(), s.catalog, kArea);
  }
  int64_t read_result(Statement s, uint64_t capacity = kResultCapacity) {
    return db_read_result(m, s.channel, kResultAt, capacity, s.catalog, kArea);
  }
  std::string run(Statement s, const Request& r) {
    exec(s, r.build());
    int64_t n = read_result(s);
    return n > 0 ? Result::parse(t.raw(kResultAt), static_cast<uint64_t>(n)).summary() : std::to_string(n);
  }
  // Marks parameters or result columns of one statement as encrypted columns.
  void mark_encrypted(Statement s, int64_t index, std::vector<std::pair<uint64_t, uint64_t>> params,
                      std::vector<std::pair<uint64_t, uint64_t>> columns) {
    uint64_t at = kTrustedArea.crypto_map.offset + (s.catalog * kCryptoMapStatements + index) * kCryptoMapEntrySize;
    m.store_u64(at, params.size());
    m.store_u64(at + 8, columns.size());
    params.insert(params.end(), columns.begin(), columns.end());
    for (size_t k = 0; k < params.size(); ++k) {
      m.store_u64(at + 16 + 16 * k, params[k].first);
      m.store_u64(at + 24 + 16 * k, params[k].second);
    }
  }
  void direct(const std::string& sql) { test::SqliteFile(folder.database()).run(sql); }
  Request insert(const std::string& name) const {
    return Request(kInsertEntity).text(name).text("person").text("").integer(0);
  }
};

Request with_parameters(int64_t index, int n) {
  Request r(index);
  for (int i = 0; i < n; ++i) r.integer(i);
  return r;
}

TEST_F(DbBridgeTest, EveryOutcomeOfOneRequest) {
  ASSERT_EQ(run(kWrite, insert("Ada")), "0 1x2|1|1");
  mark_encrypted(kWrite, kInsertEntity, {{2, 3}}, {});  // notes, as if it were encrypted
  std::vector<uint8_t> short_request = Request(kOneEntity).build();
  short_request.resize(8);
  std::vector<uint8_t> cut = Request(kOneEntity).text("abcdefgh").build();
  cut.resize(cut.size() - 8);
  struct Case {
    const char* what;
    Statement s;
    std::vector<uint8_t> request;
    const char* summary;
  } cases[] = {
      {"a statement that runs", kRead, Request(kOneEntity).integer(1).build(), "0 1x5|1|Ada|person||0"},
      {"shorter than two words: the host's own answer", kRead, short_request, "1 0x0"},
      {"no such statement in the host", kRead, Request(4'096).build(), "2 0x0"},
      {"negative index", kRead, Request(-5).build(), "3 0x0"},
      {"64 parameters reach the host", kRead, with_parameters(kOneEntity, 64).build(), "1 0x0"},
      {"65 parameters", kRead, with_parameters(kOneEntity, 65).build(), "3 0x0"},
      {"negative count", kRead, Request(kOneEntity, -1).build(), "3 0x0"},
      {"parameter cut short", kRead, Request(kOneEntity, 1).build(), "3 0x0"},
      {"text runs past the request", kRead, cut, "3 0x0"},
      {"type word 3", kRead, Request(kOneEntity).param(3, 0).build(), "3 0x0"},
      {"text of 4,096 bytes", kRead, Request(kOneEntity).text(std::string(4'096, 'x')).build(), "0 0x5"},
      {"text of 4,097 bytes", kRead, Request(kOneEntity).text(std::string(4'097, 'x')).build(), "3 0x0"},
      {"plain text that is not UTF-8: the host refuses it", kRead, Request(kOneEntity).text("\xC0\x80").build(),
       "1 0x0"},
      {"encrypted column: not UTF-8", kWrite, insert("x").build(), nullptr},
      {"encrypted column: an integer", kWrite,
       Request(kInsertEntity).text("x").text("y").integer(5).integer(0).build(), "3 0x0"},
      {"encrypted column: no sealing yet", kWrite,
       Request(kInsertEntity).text("x").text("y").text("secret").integer(0).build(), "3 0x0"},
  };
  cases[13].request = Request(kInsertEntity).text("x").text("y").text("\xED\xA0\x80").integer(0).build();
  cases[13].summary = "3 0x0";
  for (const Case& c : cases) {
    exec(c.s, c.request);
    int64_t n = read_result(c.s);
    ASSERT_GT(n, 0) << c.what;
    EXPECT_EQ(Result::parse(t.raw(kResultAt), static_cast<uint64_t>(n)).summary(), c.summary) << c.what;
  }
  // Nothing the bridge refused reached the database; the encrypted window is clear.
  EXPECT_EQ(run(kRead, Request(0)).substr(0, 5), "0 1x5");
  for (uint64_t i = 0; i < kTrustedArea.crypto_window.size; ++i) ASSERT_EQ(m.load_u8(kTrustedArea.crypto_window.offset + i), 0) << i;
}

TEST_F(DbBridgeTest, ANullForAnEncryptedColumnPassesUnchanged) {
  mark_encrypted(kWrite, kInsertEntity, {{2, 3}}, {});
  // The host binds it; the schema refuses a NULL there, so the statement fails in the host.
  EXPECT_EQ(run(kWrite, Request(kInsertEntity).text("x").text("y").null().integer(0)), "3 0x0");
  EXPECT_EQ(exec(kWrite, Request(kInsertEntity).text("x").text("y").null().integer(0).build()), 0);
}

TEST_F(DbBridgeTest, ARefusedRequestGivesTheFailureResultUntilTheNextExec) {
  ASSERT_EQ(run(kRead, Request(kOneEntity).integer(1)), "0 0x5");
  EXPECT_EQ(exec(kRead, with_parameters(kOneEntity, 65).build()), 0);
  EXPECT_EQ(read_result(kRead), 24);
  EXPECT_EQ(read_result(kRead), 24);
  EXPECT_EQ(Result::parse(t.raw(kResultAt), 24).summary(), "3 0x0");
  EXPECT_EQ(read_result(kRead, 23), -1);
  std::vector<uint8_t> ok = Request(kOneEntity).integer(1).build();
  EXPECT_EQ(exec(kRead, ok), static_cast<int64_t>(ok.size()));
  EXPECT_EQ(read_result(kRead), 24);
  EXPECT_EQ(Result::parse(t.raw(kResultAt), 24).summary(), "0 0x5");
}

TEST_F(DbBridgeTest, CellLimitsAndEncryptedCells) {
  direct("INSERT INTO entities (id, name, notes) VALUES (1, printf('%.4096c', 'a'), ''),"
         " (2, printf('%.4097c', 'b'), ''), (3, 'c', 'sealed')");
  EXPECT_EQ(run(kRead, Request(kOneEntity).integer(1)).substr(0, 12), "0 1x5|1|aaaa");
  EXPECT_EQ(run(kRead, Request(kOneEntity).integer(2)), "3 0x0");
  // A stored value that cannot be opened fails the whole result; an empty
  // stored value passes as the empty text.
  mark_encrypted(kRead, kOneEntity, {}, {{3, 3}});
  EXPECT_EQ(run(kRead, Request(kOneEntity).integer(1)).substr(0, 12), "0 1x5|1|aaaa");
  m.fill(kResultAt, 4'200, 0xEE);
  EXPECT_EQ(run(kRead, Request(kOneEntity).integer(3)), "3 0x0");
  for (uint64_t i = 0; i < kTrustedArea.crypto_window.size; ++i) ASSERT_EQ(m.load_u8(kTrustedArea.crypto_window.offset + i), 0) << i;
  // The cells copied before the failing one (id and name: 32 bytes) are gone.
  for (uint64_t i = 24; i < 24 + 32; ++i) ASSERT_EQ(m.load_u8(kResultAt + i), 0) << i;
}

TEST_F(DbBridgeTest, AResultLargerThanTheBufferIsZeroedAndEndsTheRequest) {
  direct("INSERT INTO entities (id, name) VALUES (1, printf('%.4000c', 'a'))");
  exec(kRead, Request(kOneEntity).integer(1).build());
  m.fill(kResultAt, 64, 0xEE);
  EXPECT_EQ(read_result(kRead, 1'000), -1);
  // The header and the id cell had been copied; they are zeroed.
  for (uint64_t i = 0; i < 24 + 16; ++i) ASSERT_EQ(m.load_u8(kResultAt + i), 0) << i;
  EXPECT_EQ(test::fault_of([&] {
              db_read_result_or_abort(m, kRead.channel, kResultAt, 1'000, kRead.catalog, kArea);
            }),
            1);
  EXPECT_EQ(read_result(kRead, 24), -1);  // a status-0 header alone does not fit either
  EXPECT_EQ(read_result(kRead, 23), -1);
}

TEST_F(DbBridgeTest, AFailedChannelCallIsFaultThree) {
  m.store_i64(kRequestAt, -1);  // the write channel answers -1 to index -1
  m.store_i64(kRequestAt + 8, 0);
  EXPECT_EQ(test::fault_of([&] { channel_write_exact(m, kWrite.channel, kRequestAt, 16, 16); }), 3);
}

}  // namespace
}  // namespace vh
