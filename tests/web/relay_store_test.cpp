// The relay outbox store's client against the real store in a temporary
// folder: the marker looked up whatever its size, the outbox written whole,
// and every refusal of the store an answer of its own, never a fault and
// never absence: a folder the relay filled, a disk with no room, and a folder
// that cannot be used, among them one renamed away, replaced or deleted since
// the store opened it.
#include "web/relay_store.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/stores.hpp"
#include "support/failing_files.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

namespace fs = std::filesystem;
using web::StoreAnswer;

// Where the tests put the outbox's bytes: the large-request buffer, which no
// request uses while these calls run.
constexpr uint64_t kDataAt = memory_map::kRegions.large_request_buffer.offset;

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "(no file)";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RelayStore : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    ASSERT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
  }
  void TearDown() override {
    fail_no_file_call();
    WebFixture::TearDown();
  }

  fs::path outbox_folder() const { return fs::path(folder.path) / "relay" / "outbox"; }
  void put(const fs::path& at, const std::string& bytes) const { std::ofstream(at, std::ios::binary) << bytes; }
  StoreAnswer lookup(const std::string& name = "relay.installed") { return web::relay_file_lookup(mem(), name); }
  StoreAnswer write(const std::string& text) {
    std::memcpy(memory.raw(kDataAt), text.data(), text.size());
    return web::relay_store_write_file(mem(), "outbox.json", {kDataAt, text.size()});
  }
  // The stores as a new start sets them up: none has opened its folder yet.
  void restart_stores() const { host::stores_setup(folder.path.c_str()); }
  // Opens the store's folder, as the first look for the marker does.
  void open_folder() {
    fs::create_directories(outbox_folder());
    ASSERT_EQ(lookup("nothing-here"), StoreAnswer::kAbsent);
  }
};

TEST_F(RelayStore, TheMarkerIsFoundWhateverItsSizeAndAnAbsentOneIsAbsent) {
  EXPECT_EQ(lookup(), StoreAnswer::kAbsent);  // the folder made at the first look
  EXPECT_TRUE(fs::is_directory(outbox_folder()));
  for (const size_t size : {size_t{0}, size_t{4'081}, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    put(outbox_folder() / "relay.installed", std::string(size, 'm'));
    EXPECT_EQ(lookup(), StoreAnswer::kDone);
  }
  fs::remove(outbox_folder() / "relay.installed");
  EXPECT_EQ(lookup(), StoreAnswer::kAbsent);
}

TEST_F(RelayStore, TheOutboxIsWrittenWholeAndReplacedAndAFolderTheRelayFilledIsFull) {
  open_folder();
  EXPECT_EQ(write(R"({"v":1,"rows":[]})"), StoreAnswer::kDone);
  EXPECT_EQ(file_text(outbox_folder() / "outbox.json"), R"({"v":1,"rows":[]})");
  const std::string longer = R"({"v":1,"rows":[{"k":"1-12","msg":1,"days":6}]})";
  EXPECT_EQ(write(longer), StoreAnswer::kDone);
  EXPECT_EQ(file_text(outbox_folder() / "outbox.json"), longer);
  // The store takes 16 files: with 15 of the relay's beside it the outbox is
  // still replaced; with the marker in its place it is not written anew.
  for (int i = 0; i < 15; ++i) put(outbox_folder() / ("relay-" + std::to_string(i) + ".log"), "sent");
  EXPECT_EQ(write("{}"), StoreAnswer::kDone);
  fs::remove(outbox_folder() / "outbox.json");
  put(outbox_folder() / "relay.installed", "");
  EXPECT_EQ(write(longer), StoreAnswer::kFull);
  EXPECT_FALSE(fs::exists(outbox_folder() / "outbox.json"));
}

TEST_F(RelayStore, ADiskWithNoRoomIsToldApartAndLeavesTheOldOutbox) {
  open_folder();
  ASSERT_EQ(write("old"), StoreAnswer::kDone);
  for (const FileCall call : {FileCall::kCreate, FileCall::kWrite, FileCall::kFlush}) {
    SCOPED_TRACE(static_cast<int>(call));
    fail_file_call(call, 1, ENOSPC);
    EXPECT_EQ(write("new"), StoreAnswer::kDiskFull);
    EXPECT_EQ(file_text(outbox_folder() / "outbox.json"), "old");
  }
  // Once there is room, the next write is done.
  EXPECT_EQ(write("new"), StoreAnswer::kDone);
}

// Every way the folder can stop being one the store can use, after it was
// opened or before: the look-up and the write are refused, and neither the
// folder the store opened nor the one now at its path is written.
TEST_F(RelayStore, AFolderThatCannotBeUsedRefusesTheLookUpAndTheWrite) {
  const fs::path relay = fs::path(folder.path) / "relay";
  const fs::path away = relay / "outbox-old";
  const struct {
    const char* what;
    bool opened_first;
    std::function<void()> change;
  } cases[] = {
      {"renamed away and replaced, the marker in both", true,
       [&] {
         fs::rename(outbox_folder(), away);
         fs::create_directory(outbox_folder());
         std::ofstream(outbox_folder() / "relay.installed") << "";
       }},
      {"renamed away, none in its place", true, [&] { fs::rename(outbox_folder(), away); }},
      {"deleted and made anew", true,
       [&] {
         fs::remove_all(outbox_folder());
         fs::create_directory(outbox_folder());
       }},
      {"a file where the folder should be", false, [&] { std::ofstream(outbox_folder()) << "not a folder"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(relay);
    fs::create_directories(relay);
    restart_stores();
    if (c.opened_first) {
      open_folder();
      put(outbox_folder() / "relay.installed", "");
      put(outbox_folder() / "outbox.json", "old");
    }
    c.change();
    EXPECT_EQ(lookup(), StoreAnswer::kRefused);
    EXPECT_EQ(write("new"), StoreAnswer::kRefused);
    if (c.opened_first && fs::exists(away)) {
      EXPECT_EQ(file_text(away / "outbox.json"), "old");
    }
    if (fs::is_directory(outbox_folder())) {
      EXPECT_FALSE(fs::exists(outbox_folder() / "outbox.json"));
    }
  }
}

}  // namespace
}  // namespace vh::test
