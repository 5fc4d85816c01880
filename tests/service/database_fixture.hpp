// A working memory attached to the real host with its database channels over
// a database file in a temporary folder, for the tests of the database bridge
// and the calls above it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "host/api/memory_map.hpp"
#include "host/api/statements.hpp"
#include "host/db/db_channel.hpp"
#include "host/host.hpp"
#include "service/trusted/column_crypto_hooks.hpp"
#include "support/query_records.hpp"
#include "support/test_memory.hpp"
#include "web/layout.hpp"

namespace vh::test {

class DatabaseFixture : public ::testing::Test {
 protected:
  // Where the tests place a request and read its result.
  static constexpr uint64_t kArea = memory_map::kRegions.service_area.offset;
  static constexpr uint64_t kRequestAt = web_layout::kApplication.query_request.offset;
  static constexpr uint64_t kResultAt = web_layout::kApplication.query_result.offset;
  static constexpr uint64_t kResultCapacity = web_layout::kApplication.query_result.size;
  // The catalog statements of the entity table the tests use most.
  static constexpr int64_t kOneEntity = stmt::R1_one_entity.index;        // $p0 id, five columns
  static constexpr int64_t kInsertEntity = stmt::W1_insert_an_entity.index;  // name, kind, notes, is_deleted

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
  void open_database() { ASSERT_EQ(m.host_read(kChannelDatabaseRead, kResultAt, 0), 0); }
};

}  // namespace vh::test
