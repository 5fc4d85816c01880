#include "service/loop/grant_check.hpp"

#include <gtest/gtest.h>

#include <string>

#include "host/api/memory_map.hpp"
#include "service/layout.hpp"
#include "service/scripted_host.hpp"

namespace vh {
namespace {

using namespace service_layout;

using test::ScriptedMemory;

const std::string kPassed =
    "The grant file matches the one this program was built with; its entries are handed on.\n";
const std::string kMalformed =
    "The app is refusing to start: the grant file is not a JSON object with a \"grants\" list "
    "of text. Nothing was opened.\n";

struct GrantCase {
  std::string document;
  int64_t code;
  std::string console;
};

TEST(GrantFile, ADocumentPassesOnlyAsAnObjectWithAGrantsListOfText) {
  // The grant list holds 16,384 bytes: its count word, and per grant a length
  // word and the bytes rounded up to 8, with 16 bytes to spare for the next.
  const std::string fits(16'384 - 8 - 16, 'g');
  const GrantCase cases[] = {
      {R"({"grants": ["A", "B"]})", 0, kPassed + "grant: A\ngrant: B\n"},
      {R"({"grants": ["two\nlines", "caf\u00e9"]})", 0,
       kPassed + "grant: two\nlines\ngrant: caf\xC3\xA9\n"},
      {R"({"grants": []})", 0, kPassed},
      {R"({"other": 1, "grants": ["first"], "grants": 5})", 0, kPassed + "grant: first\n"},
      {"{\"grants\": [\"" + fits + "\"]}", 0, kPassed + "grant: " + fits + "\n"},
      {"{\"grants\": [\"" + fits + "g\"]}", 5, kMalformed},
      {"{\"grants\": [\"" + std::string(8'000, 'a') + "\", \"" + std::string(8'360, 'b') + "\"]}",
       5, kMalformed},
      {R"(["A"])", 5, kMalformed},
      {R"({"grants": "A"})", 5, kMalformed},
      {R"({"grants": ["A", 1]})", 5, kMalformed},
      {R"({"grant": ["A"]})", 5, kMalformed},
      {R"({"grants": ["A"])", 5, kMalformed},
      {R"({"grants": ["A"]} x)", 5, kMalformed},
      {"", 5, kMalformed},
  };
  for (const GrantCase& c : cases) {
    SCOPED_TRACE(c.document.substr(0, 60));
    ScriptedMemory sm;
    sm.place_grant_file(c.document);
    EXPECT_EQ(check_grants_at_startup(sm.mem(), kChannelConsoleOut, kChannelOwnFolder), c.code);
    EXPECT_EQ(sm.host().console, c.console);
  }
}

TEST(GrantFile, AMissingFileIsCode3AndAnotherDigestCode4BeforeAnyJsonIsRead) {
  ScriptedMemory sm;
  sm.host().grant_file_present = false;
  EXPECT_EQ(check_grants_at_startup(sm.mem(), kChannelConsoleOut, kChannelOwnFolder), 3);
  EXPECT_EQ(sm.host().console,
            "The app is refusing to start: the grant file was not found beside this program. "
            "Nothing was opened.\n");

  ScriptedMemory edited;
  edited.place_grant_file(R"({"grants": ["A"]})");
  edited.place_grant_file("not even JSON", false);
  EXPECT_EQ(check_grants_at_startup(edited.mem(), kChannelConsoleOut, kChannelOwnFolder), 4);
  EXPECT_EQ(edited.host().console,
            "The app is refusing to start: the grant file is not the one this program was built "
            "with (its SHA-256 differs). Nothing was opened.\n");

  // Every byte of the digest counts, the first and the last among them.
  for (uint64_t byte : {uint64_t{0}, uint64_t{31}}) {
    SCOPED_TRACE(byte);
    ScriptedMemory one_off;
    one_off.place_grant_file(R"({"grants": ["A"]})");
    one_off.raw(service_layout::kConstants.grant_digest.offset + byte)[0] ^= 0x01;
    EXPECT_EQ(check_grants_at_startup(one_off.mem(), kChannelConsoleOut, kChannelOwnFolder), 4);
  }
}

TEST(GrantFile, AStoreThatFailsIsAFailedChannelCallAndALongNameIsNeverSent) {
  ScriptedMemory sm;
  // A name record of 121 bytes is refused before the store is asked.
  sm.mem().store_u64(kRegions.large_request_buffer.offset + 300'000, 121);
  EXPECT_EQ(store_read_whole_file(sm.mem(), kChannelOwnFolder,
                                  kRegions.large_request_buffer.offset + 300'000,
                                  kGrantScratch.reply.offset, kGrantScratch.reply.size),
            0u);
  EXPECT_EQ(sm.host().own_folder_request, "");
  // The scripted store answers -1 on any other channel.
  EXPECT_EQ(test::fault_of(
                [&] { check_grants_at_startup(sm.mem(), kChannelConsoleOut, kChannelUploads); }),
            static_cast<int>(FaultCode::kChannelFailed));
}

}  // namespace
}  // namespace vh
