// Each channel's records as the two sides write and read them, with nothing
// between them but the shared record headers of host/api/: what the service
// lays out the other side takes apart, and what that side answers the service
// reads back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/api/crypto_records.hpp"
#include "host/api/query_records.hpp"
#include "host/api/store_records.hpp"
#include "host/host.hpp"
#include "host/stores.hpp"
#include "service/contract/places.hpp"
#include "service/contract/service_calls.hpp"
#include "service/database_fixture.hpp"
#include "service/layout.hpp"
#include "service/contract/store_request.hpp"
#include "service/trusted/crypto_service.hpp"
#include "service/trusted/db_bridge.hpp"
#include "support/query_records.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using contract::kServiceCalls;
using memory_map::kRegions;

// ---- Store records: the service's requests, the real stores' replies ----------

class StoreRecords : public ::testing::Test {
 protected:
  static constexpr uint64_t kRequestAt = kRegions.large_request_buffer.offset;
  static constexpr uint64_t kNameAt = kRequestAt + 1'024;
  static constexpr uint64_t kReplyAt = kRequestAt + 4'096;
  static constexpr uint64_t kReplyCapacity = 65'536;

  test::TestMemory t{kGuestMemorySize, host::call_table()};
  test::TempFolder folder;
  const Memory& m = t.mem();

  void SetUp() override {
    host::attach_memory(t.raw(), t.size());
    host::stores_setup(folder.path.c_str());
  }
  void TearDown() override { host::attach_memory(nullptr, 0); }

  // One request laid out by the service's writer, data appended for a write.
  StoreReply call(uint64_t op, const std::string& name, const std::string& data = "") {
    m.copy_in(kNameAt, name.data(), name.size());
    uint64_t end = store_request_write(m, kRequestAt, op, kNameAt, name.size());
    if (op == kStoreOpWrite) {
      m.store_u64(end, data.size());
      m.fill(end + 8, round_up8(data.size()), 0);
      m.copy_in(end + 8, data.data(), data.size());
      end += 8 + round_up8(data.size());
    }
    EXPECT_EQ(m.host_write(kChannelUploads, kRequestAt, end - kRequestAt),
              static_cast<int64_t>(end - kRequestAt));
    return {m, kReplyAt, m.host_read(kChannelUploads, kReplyAt, kReplyCapacity)};
  }
};

TEST_F(StoreRecords, AWriteStatAndReadOfOneFileAndAStatOfAnAbsentOne) {
  const std::string data = "thirteen byte";
  const StoreReply written = call(kStoreOpWrite, "a.txt", data);
  ASSERT_EQ(written.received(), static_cast<int64_t>(kStoreWriteReplyBytes));
  EXPECT_EQ(written.status(), kStoreStatusOk);
  EXPECT_EQ(written.payload_word(0), data.size());
  EXPECT_EQ(written.payload_word(1), 0u);  // no file was replaced

  const StoreReply stat = call(kStoreOpStat, "a.txt");
  ASSERT_EQ(stat.received(), static_cast<int64_t>(kStoreStatReplyBytes));
  EXPECT_EQ(stat.status(), kStoreStatusOk);
  EXPECT_EQ(stat.payload_word(0), data.size());

  const StoreReply read = call(kStoreOpRead, "a.txt");
  ASSERT_TRUE(read.has_head());
  EXPECT_EQ(read.status(), kStoreStatusOk);
  ASSERT_EQ(read.payload_length(), data.size());
  EXPECT_EQ(read.received_payload(), round_up8(data.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.raw(read.payload())), data.size()), data);
  for (uint64_t i = data.size(); i < round_up8(data.size()); ++i) EXPECT_EQ(*t.raw(read.payload() + i), 0);

  const StoreReply absent = call(kStoreOpStat, "b.txt");
  ASSERT_TRUE(absent.has_head());
  EXPECT_EQ(absent.status(), kStoreStatusAbsent);
  EXPECT_EQ(absent.payload_length(), 0u);
}

// ---- Query records: the bridge's rewritten request, the channel's result ------

class QueryRecords : public test::DatabaseFixture {};

TEST_F(QueryRecords, TheBridgeWritesWhatTheChannelRunsAndReadsWhatItAnswers) {
  open_database();
  // Texts of lengths off the 8-byte fill, so the fill is where both sides look for it.
  std::vector<uint8_t> insert =
      test::Request(kInsertEntity).text("Ada").text("person, 13 b").text("").integer(0).build();
  m.copy_in(kRequestAt, insert.data(), insert.size());
  ASSERT_EQ(db_exec(m, kChannelDatabaseWrite, kRequestAt, insert.size(), kCatalogWrite, kArea),
            static_cast<int64_t>(insert.size()));
  int64_t n = db_read_result(m, kChannelDatabaseWrite, kResultAt, kResultCapacity, kCatalogWrite, kArea);
  test::Result wrote = test::Result::parse(t.raw(kResultAt), static_cast<uint64_t>(n));
  ASSERT_TRUE(wrote.well_formed) << wrote.summary();
  EXPECT_EQ(wrote.status, kQueryOk);
  EXPECT_EQ(wrote.columns, kWriteResultColumns);
  EXPECT_EQ(wrote.cells, (std::vector<std::string>{"1", "1"}));

  std::vector<uint8_t> select = test::Request(kOneEntity).integer(1).build();
  m.copy_in(kRequestAt, select.data(), select.size());
  db_exec(m, kChannelDatabaseRead, kRequestAt, select.size(), kCatalogRead, kArea);
  n = db_read_result(m, kChannelDatabaseRead, kResultAt, kResultCapacity, kCatalogRead, kArea);
  // Without an encrypted column the bridge hands on the channel's answer byte
  // for byte: both sides agree on where every cell and fill lies.
  const uint64_t reply = service_layout::kTrustedArea.db_reply.offset;
  ASSERT_GT(n, static_cast<int64_t>(kQueryResultHeadBytes));
  EXPECT_EQ(std::memcmp(t.raw(kResultAt), t.raw(reply), static_cast<size_t>(n)), 0);
  test::Result read = test::Result::parse(t.raw(kResultAt), static_cast<uint64_t>(n));
  ASSERT_TRUE(read.well_formed) << read.summary();
  EXPECT_EQ(read.cells, (std::vector<std::string>{"1", "Ada", "person, 13 b", "", "0"}));
}

// ---- Crypto records: the crypto client's requests, the crypto service's replies --

class CryptoRecords : public ::testing::Test {
 protected:
  static constexpr uint64_t kArea = kRegions.service_area.offset;
  static constexpr uint64_t kRequest = kServiceCalls.crypto_request.offset;
  static constexpr uint64_t kReply = kServiceCalls.crypto_reply.offset;
  static constexpr uint64_t kPasswordAt = kRegions.large_request_buffer.offset;
  static constexpr uint64_t kStoredAt = kPasswordAt + 4'096;

  test::TestMemory t{kGuestMemorySize, host::call_table()};
  const Memory& m = t.mem();

  void SetUp() override {
    host::attach_memory(t.raw(), t.size());
    crypto_service_reset(m, kArea);
  }
  void TearDown() override { host::attach_memory(nullptr, 0); }

  // Sends the request laid out at the request area and takes its reply.
  int64_t exchange(uint64_t length) {
    crypto_send(m, kRequest, static_cast<int64_t>(length));
    return crypto_receive(m, kReply, kServiceCalls.crypto_reply.size);
  }
  uint64_t reply_word(uint64_t i) const { return m.load_u64(kReply + 8 * i); }
  bool fill_is_zero(uint64_t payload_length) const {
    for (uint64_t i = payload_length; i < round_up8(payload_length); ++i)
      if (*t.raw(kReply + kCryptoReplyHeadBytes + i) != 0) return false;
    return true;
  }
};

TEST_F(CryptoRecords, RandomBytesAHashAndACheckEachComeBackInTheirReply) {
  m.store_u64(kRequest, kCryptoRandomBytes);
  m.store_u64(kRequest + 8, 5);
  ASSERT_EQ(exchange(kRandomRequestBytes), static_cast<int64_t>(kCryptoReplyHeadBytes + 8));
  EXPECT_EQ(reply_word(0), 0u);
  EXPECT_EQ(reply_word(1), 5u);
  EXPECT_TRUE(fill_is_zero(5));

  m.copy_in(kPasswordAt, "hunter2", 7);
  uint64_t n = write_password_request(m, kRequest, kServiceCalls.crypto_request.size,
                                      kCryptoHashPassword, kPasswordAt, 7, 0, 0);
  EXPECT_EQ(n, kCryptoRequestHeadBytes + 8);
  const int64_t hashed = exchange(n);
  const uint64_t text_length = reply_word(1);
  EXPECT_EQ(reply_word(0), 0u);
  EXPECT_EQ(text_length, 91u);
  EXPECT_EQ(hashed, static_cast<int64_t>(kCryptoReplyHeadBytes + round_up8(text_length)));
  EXPECT_TRUE(fill_is_zero(text_length));
  m.move(kStoredAt, kReply + kCryptoReplyHeadBytes, text_length);

  n = write_password_request(m, kRequest, kServiceCalls.crypto_request.size, kCryptoCheckPassword,
                             kPasswordAt, 7, kStoredAt, text_length);
  EXPECT_EQ(n, kCryptoRequestHeadBytes + 8 + 8 + round_up8(text_length));
  ASSERT_EQ(exchange(n), static_cast<int64_t>(kCryptoCheckReplyBytes));
  EXPECT_EQ(reply_word(1), kCryptoCheckReplyBytes - kCryptoReplyHeadBytes);
  EXPECT_EQ(reply_word(2), 1u);  // it matched
  EXPECT_EQ(reply_word(3), 0u);  // and needs no new hash
}

}  // namespace
}  // namespace vh
