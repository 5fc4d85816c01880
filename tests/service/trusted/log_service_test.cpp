// The log service over a real logs folder in a fresh temporary root, with the
// host's own stores and key channel and a clock the test sets. Every file the
// service writes is checked by recomputing its chain independently.
#include "service/trusted/log_service.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "host/api/memory_map.hpp"
#include "host/host.hpp"
#include "host/stores.hpp"
#include "service/layout.hpp"
#include "support/log_chain_oracle.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using namespace service_layout;

namespace fs = std::filesystem;
using test::first_broken_line;
using test::last_tag;
using test::oracle_line;
using test::split_lines;

const std::string kKey = "the household's log key, forty characters";
constexpr uint64_t kMessageAt = kRegions.large_request_buffer.offset;
constexpr uint64_t kUnixEpochTicks = 116'444'736'000'000'000;
constexpr uint64_t kTicksPerSecond = 10'000'000;

uint64_t ticks_of(uint64_t unix_seconds, uint64_t ms) {
  return kUnixEpochTicks + unix_seconds * kTicksPerSecond + ms * 10'000 + 4'321;
}

// The clock answers what the test set; every other channel is the host's.
uint64_t g_ticks = 0;
bool g_clock_fails = false;
int64_t test_read(uint64_t channel, uint8_t* buffer, uint64_t capacity, uint64_t offset) {
  if (channel == kChannelClock) {
    if (g_clock_fails || capacity < 8) return -1;
    for (int i = 0; i < 8; ++i) buffer[i] = static_cast<uint8_t>(g_ticks >> (8 * i));
    return 8;
  }
  return host::host_read(channel, buffer, capacity, offset);
}
// The console is kept for the test to read; every other write goes to the host.
std::string g_console;
int64_t test_write(uint64_t channel, const uint8_t* bytes, uint64_t length, uint64_t offset) {
  if (channel != kChannelConsoleOut) return host::host_write(channel, bytes, length, offset);
  g_console.append(reinterpret_cast<const char*>(bytes), length);
  return static_cast<int64_t>(length);
}
constexpr HostCallTable kCalls{&test_write, &test_read};

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write_file(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

// 2026-12-16T09:43:20.123Z
const uint64_t kNow = ticks_of(1'797'414'200, 123);
const std::string kStamp = "2026-12-16T09:43:20.123Z";

class LogService : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/varnholt-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    logs = root / "logs";
    g_ticks = kNow;
    g_clock_fails = false;
    g_console.clear();
    setenv("VARNHOLT_LOG_KEY", kKey.c_str(), 1);
    restart();
  }
  void TearDown() override {
    host::attach_memory(nullptr, 0);
    host::stores_reset();
    fs::remove_all(root);
    unsetenv("VARNHOLT_LOG_KEY");
  }
  // A fresh process: new working memory, stores set up again.
  void restart() {
    t = std::make_unique<test::TestMemory>(kGuestMemorySize, &kCalls);
    host::attach_memory(t->raw(), t->size());
    host::stores_setup(root.c_str());
  }
  int64_t log(const std::string& message) {
    std::memcpy(t->raw(kMessageAt), message.data(), message.size());
    return log_write_line(t->mem(), kMessageAt, message.size());
  }
  std::string app_log() const { return file_text(logs / "app.log"); }
  std::string rotated() const { return file_text(logs / "app.log.1"); }
  // A whole file with a valid chain of exactly size bytes.
  std::string chain_of_size(size_t size) const {
    std::string text, prev;
    constexpr size_t kFraming = 36;  // space, tag, LF
    while (size - text.size() > 1'000 + kFraming)
      text += oracle_line(kKey, prev, std::string(1'000 - kFraming, 'f'));
    text += oracle_line(kKey, prev, std::string(size - text.size() - kFraming, 'g'));
    return text;
  }
  bool zero(const Region& r) const {
    return std::all_of(t->raw(r.offset), t->raw(r.end()), [](uint8_t b) { return b == 0; });
  }

  fs::path root, logs;
  std::unique_ptr<test::TestMemory> t;
};

TEST_F(LogService, AChainOfWritesVerifiesAcrossARestartAndLeavesNoKeyBehind) {
  for (int i = 0; i < 5; ++i) {
    const std::string message = "entities added, id " + std::to_string(i);
    ASSERT_EQ(log(message), static_cast<int64_t>(message.size()));
  }
  EXPECT_TRUE(zero(kWork.log_key));
  EXPECT_TRUE(zero(kWork.log_chain_scratch));
  restart();
  g_ticks = ticks_of(1'797'414'260, 7);
  for (int i = 5; i < 8; ++i) ASSERT_GT(log("after restart " + std::to_string(i)), 0);

  const std::string text = app_log();
  EXPECT_EQ(first_broken_line(kKey, text), -1);
  const auto lines = split_lines(text);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0].substr(0, lines[0].rfind(' ')),
            kStamp + " host ! log chain begins (hmac-sha256)");
  EXPECT_EQ(lines[1].substr(0, lines[1].rfind(' ')), kStamp + " Varnholt | entities added, id 0");
  EXPECT_EQ(lines[8].substr(0, lines[8].rfind(' ')),
            "2026-12-16T09:44:20.007Z Varnholt | after restart 7");
  EXPECT_FALSE(fs::exists(logs / "app.log.1"));
  EXPECT_EQ(fs::status(logs).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(LogService, AChangedByteBreaksTheChainAtItsLine) {
  for (int i = 0; i < 4; ++i) ASSERT_GT(log("message " + std::to_string(i)), 0);
  const std::string text = app_log();
  ASSERT_EQ(first_broken_line(kKey, text), -1);
  size_t start = 0;
  for (int line = 0; line < 5; ++line) {
    const size_t end = text.find('\n', start);
    // The first byte, one in the middle, and a digit of the tag.
    for (size_t at : {start, (start + end) / 2, end - 3}) {
      std::string changed = text;
      changed[at] ^= 0x01;
      EXPECT_EQ(first_broken_line(kKey, changed), line) << "byte " << at;
    }
    start = end + 1;
  }
}

TEST_F(LogService, RotationCarriesTheChainIntoTheNewFile) {
  const std::string message = "rotation";
  const size_t need = 8 + message.size() + 30 + 34;
  fs::create_directories(logs);
  for (size_t size : {190'000 - need, 190'001 - need}) {
    SCOPED_TRACE(size);
    fs::remove(logs / "app.log.1");
    const std::string old = chain_of_size(size);
    write_file(logs / "app.log", old);
    ASSERT_EQ(log(message), static_cast<int64_t>(message.size()));
    const std::string text = app_log();
    if (size + need <= 190'000) {
      EXPECT_EQ(text.size(), 190'000u);
      EXPECT_EQ(text.substr(0, old.size()), old);
      EXPECT_EQ(first_broken_line(kKey, text), -1);
      EXPECT_FALSE(fs::exists(logs / "app.log.1"));
    } else {
      EXPECT_EQ(rotated(), old);
      const auto lines = split_lines(text);
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0].substr(0, lines[0].rfind(' ')),
                kStamp + " host ! log chain continues from " + last_tag(old) +
                    " (hmac-sha256), the last line of app.log.1");
      EXPECT_EQ(lines[1].substr(0, lines[1].rfind(' ')), kStamp + " Varnholt | rotation");
      EXPECT_EQ(first_broken_line(kKey, text, last_tag(old)), -1);
    }
  }
}

TEST_F(LogService, MessagesAreTrimmedAndEscaped) {
  struct Case {
    std::string message;
    int64_t result;     // -1: refused
    std::string shown;  // the message as it stands in the line
  } cases[] = {
      {"a\rb\x1b" "c\x7f" "d\x01", 8, "a\\x0db\\x1bc\\x7fd\\x01"},
      {"tab\there \\ back \x80\xff", 18, "tab\there \\ back \x80\xff"},
      {"ends in CR LF\r\n", 15, "ends in CR LF"},
      {"", 0, ""},
      {std::string(200, 'm') + "\n", 201, std::string(200, 'm')},
      {std::string(201, 'm'), -1, ""},
      {"LF then CR\n\r", -1, ""},
      {"two LFs\n\n", -1, ""},
      {"inner\nLF", -1, ""},
  };
  size_t written = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(log(c.message), c.result);
    const auto lines = split_lines(app_log());
    if (c.result < 0) {
      EXPECT_EQ(lines.size(), written + (written ? 1 : 0));
      continue;
    }
    ++written;
    ASSERT_EQ(lines.size(), written + 1);
    const std::string& line = lines.back();
    EXPECT_EQ(line.substr(0, line.rfind(' ')), kStamp + " Varnholt | " + c.shown);
  }
  EXPECT_EQ(first_broken_line(kKey, app_log()), -1);
  // The empty message: two spaces before the tag.
  EXPECT_NE(app_log().find(" |  #k"), std::string::npos);
}

TEST_F(LogService, AFileThatDoesNotEndOnAChainLineStartsANewChain) {
  const std::string line = "2026-01-01T00:00:00.000Z Varnholt | old";
  const std::string bad[] = {
      line,                                              // no final LF
      line + " #0123456789abcdef\n",                    // no k, 16 digits
      line + " #k0123456789ABCDEF0123456789abcdef\n",   // upper-case hex
      line + "#k0123456789abcdef0123456789abcdef\n",    // no space before the tag
  };
  fs::create_directories(logs);
  for (const std::string& content : bad) {
    SCOPED_TRACE(content);
    write_file(logs / "app.log", content);
    ASSERT_GT(log("fresh"), 0);
    EXPECT_EQ(rotated(), content);
    const std::string text = app_log();
    EXPECT_EQ(first_broken_line(kKey, text), -1);
    const auto lines = split_lines(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, lines[0].rfind(' ')),
              kStamp + " host ! log chain begins (hmac-sha256); the file found here did not end "
                       "on a hmac-sha256 chain line and is now app.log.1");
  }
}

TEST_F(LogService, FileSizeLimits) {
  fs::create_directories(logs);
  // The largest file read is rotated by the next line.
  const std::string largest = chain_of_size(191'808);
  write_file(logs / "app.log", largest);
  ASSERT_GT(log("after the largest"), 0);
  EXPECT_EQ(rotated(), largest);
  EXPECT_EQ(first_broken_line(kKey, app_log(), last_tag(largest)), -1);
  // One byte more is never read, and nothing changes.
  fs::remove(logs / "app.log.1");
  const std::string too_large = chain_of_size(191'809);
  write_file(logs / "app.log", too_large);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(log("refused"), -1);
  EXPECT_EQ(app_log(), too_large);
  EXPECT_FALSE(fs::exists(logs / "app.log.1"));
}

TEST_F(LogService, KeysAndClock) {
  // A key of 31 characters logs nothing and touches no file.
  setenv("VARNHOLT_LOG_KEY", std::string(31, 'k').c_str(), 1);
  EXPECT_EQ(log("not logged"), -1);
  EXPECT_FALSE(fs::exists(logs / "app.log"));
  EXPECT_TRUE(zero(kWork.log_key));
  // 32 characters chain the log.
  const std::string key32(32, 'k');
  setenv("VARNHOLT_LOG_KEY", key32.c_str(), 1);
  EXPECT_EQ(log("logged"), 6);
  EXPECT_EQ(first_broken_line(key32, app_log()), -1);
  // An unset, too long or non-ASCII key is a failed channel call, so a fault;
  // the key area is zeroed all the same.
  for (const char* key : {static_cast<const char*>(nullptr), "", "\xc3\xa9 and thirty-two more characters!"}) {
    if (key) setenv("VARNHOLT_LOG_KEY", key, 1); else unsetenv("VARNHOLT_LOG_KEY");
    EXPECT_EQ(test::fault_of([&] { log("faults"); }), 3);
    EXPECT_TRUE(zero(kWork.log_key));
  }
  setenv("VARNHOLT_LOG_KEY", std::string(256, 'k').c_str(), 1);
  EXPECT_EQ(test::fault_of([&] { log("faults"); }), 3);
  // A failed clock call is a fault too.
  setenv("VARNHOLT_LOG_KEY", kKey.c_str(), 1);
  g_clock_fails = true;
  EXPECT_EQ(test::fault_of([&] { log("faults"); }), 3);
  EXPECT_EQ(split_lines(app_log()).size(), 2u);
}

// ---- A spell of writes the logs store refuses ---------------------------------------

const std::string kGapLine =
    "The log could not be written in the folder named logs beside Varnholt. Changes are still saved, but without "
    "log lines until a restart; once Varnholt can read and change that folder, restart it.\n";

// The folder renamed away (the store refuses every call while another or
// none is at its path) and back (it is the store's folder again): the first
// refusal of each spell is told, once, and a line written ends the spell.
TEST_F(LogService, TheFirstWriteOfASpellTheStoreRefusesIsToldOnceAndALineWrittenEndsTheSpell) {
  ASSERT_GT(log("entities added, id 1"), 0);
  const std::string before = app_log();
  const fs::path away = root / "logs-old";
  fs::rename(logs, away);
  fs::create_directory(logs);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(log("entities added, id 2"), -1);
  EXPECT_EQ(g_console, kGapLine);
  EXPECT_TRUE(fs::is_empty(logs));
  EXPECT_EQ(file_text(away / "app.log"), before);

  // The folder the store opened is at its path again: the next line is written.
  fs::remove(logs);
  fs::rename(away, logs);
  ASSERT_GT(log("entities added, id 3"), 0);
  EXPECT_EQ(g_console, kGapLine);
  EXPECT_EQ(split_lines(app_log()).size(), 3u);
  // So the next spell is told again, once.
  fs::rename(logs, away);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(log("entities added, id 4"), -1);
  EXPECT_EQ(g_console, kGapLine + kGapLine);
}

// Which refusals start a spell: the store's, the file's own size among them;
// a key too short (the start-up said the log is off) and a message the
// service does not take are told nowhere.
TEST_F(LogService, OnlyTheStoresRefusalsAreToldOnTheConsole) {
  const struct {
    const char* what;
    std::function<void()> make;
    std::string message;
    bool told;
  } cases[] = {
      {"an app.log too large to read", [&] { write_file(logs / "app.log", chain_of_size(191'809)); }, "m", true},
      {"the folder renamed away and replaced",
       [&] {
         fs::rename(logs, root / "logs-old");
         fs::create_directory(logs);
       },
       "m", true},
      {"a key of 31 characters", [] { setenv("VARNHOLT_LOG_KEY", std::string(31, 'k').c_str(), 1); }, "m", false},
      {"a message of 201 bytes", [] {}, std::string(201, 'm'), false},
      {"a message with a line end inside", [] {}, "one\ntwo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    fs::remove_all(root / "logs-old");
    fs::remove_all(logs);
    setenv("VARNHOLT_LOG_KEY", kKey.c_str(), 1);
    ASSERT_GT(log("opens the folder"), 0);
    g_console.clear();
    c.make();
    EXPECT_EQ(log(c.message), -1);
    EXPECT_EQ(log(c.message), -1);
    EXPECT_EQ(g_console, c.told ? kGapLine : "");
  }
}

TEST(LogTimestamp, KnownInstants) {
  struct Case {
    uint64_t ticks;
    const char* text;
  } cases[] = {
      {0, "1601-01-01T00:00:00.000Z"},
      {kUnixEpochTicks, "1970-01-01T00:00:00.000Z"},
      {ticks_of(951'868'799, 999), "2000-02-29T23:59:59.999Z"},
      {ticks_of(1'797'414'200, 123), "2026-12-16T09:43:20.123Z"},
      // The year 10000 keeps its last four digits.
      {ticks_of(253'402'300'800, 0), "0000-01-01T00:00:00.000Z"},
  };
  // The CivilDate place lies in the service's work area.
  test::TestMemory full(kGuestMemorySize);
  for (const Case& c : cases) {
    log_format_timestamp(full.mem(), 0, c.ticks);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(full.raw()), 24), c.text);
  }
}

}  // namespace
}  // namespace vh
