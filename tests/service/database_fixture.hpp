// A working memory attached to the real host with its database channels over
// a database file in a temporary folder, for the tests of the database bridge
// and the calls above it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "host/api/memory_map.hpp"
#include "host/db/db_channel.hpp"
#include "host/host.hpp"
#include "service/column_crypto_hooks.hpp"
#include "support/query_records.hpp"
#include "support/test_memory.hpp"

namespace vh::test {

// Where the tests place a request and read its result.
inline constexpr uint64_t kDbServiceArea = memory_map::kServiceArea.offset;
inline constexpr uint64_t kDbRequestAt = memory_map::kQueryRequestArea.offset;
inline constexpr uint64_t kDbResultAt = memory_map::kQueryResultBuffer.offset;
inline constexpr uint64_t kDbResultCapacity = memory_map::kQueryResultBuffer.size;

class DatabaseFixture : public ::testing::Test {
 protected:
  TestMemory t{kGuestMemorySize, host::call_table()};
  TempFolder folder;
  const Memory& m = t.mem();

  void SetUp() override {
    host::attach_memory(t.raw(), t.size());
    host::db::set_program_folder_for_tests(folder.path.c_str());
    ASSERT_TRUE(host::db::reserve_database_block());
    init_column_crypto_map(m);
  }
  void TearDown() override {
    host::db::close_database();
    host::db::set_program_folder_for_tests(nullptr);
    host::attach_memory(nullptr, 0);
  }
  // Opens the database file through the read channel.
  void open_database() { ASSERT_EQ(m.host_read(kChannelDatabaseRead, kDbResultAt, 0), 0); }
};

}  // namespace vh::test
