// The five file stores over real folders in a fresh temporary root.
#include "host/stores.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/api/store_records.hpp"
#include "host/host.hpp"
#include "support/failing_files.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::FileCall;

constexpr uint64_t kRequestAt = 0;
constexpr uint64_t kReplyAt = 33'554'432;
constexpr uint64_t kReplyCapacity = 33'554'432;

// The ops of the records both sides share.
constexpr uint64_t kWrite = kStoreOpWrite, kRead = kStoreOpRead, kDelete = kStoreOpDelete,
                   kList = kStoreOpList, kStat = kStoreOpStat;

void put_word(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_field(Bytes& b, const std::string& s) {
  put_word(b, s.size());
  b.insert(b.end(), s.begin(), s.end());
  while (b.size() % 8) b.push_back(0);
}
Bytes request(uint64_t op, const std::string& name) {
  Bytes b;
  put_word(b, op);
  if (op != kList) put_field(b, name);
  return b;
}
Bytes write_request(const std::string& name, const std::string& data) {
  Bytes b = request(kWrite, name);
  put_field(b, data);
  return b;
}
Bytes words(std::initializer_list<uint64_t> ws) {
  Bytes b;
  for (uint64_t w : ws) put_word(b, w);
  return b;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// A reply's payload text with its fill.
Bytes text_field(const std::string& s) {
  Bytes b(s.begin(), s.end());
  while (b.size() % 8) b.push_back(0);
  return b;
}
Bytes list_entry(uint64_t size, const std::string& name) {
  return words({size}) + words({name.size()}) + text_field(name);
}

void make_file(const fs::path& p, size_t size, char fill = 'x') {
  std::ofstream(p, std::ios::binary) << std::string(size, fill);
}
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Stores : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/varnholt-stores-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    host::attach_memory(t.raw(), t.size());
    host::stores_setup(root.c_str());
  }
  void TearDown() override {
    test::fail_no_file_call();
    host::attach_memory(nullptr, 0);
    fs::remove_all(root);
  }
  int64_t send(uint64_t channel, const Bytes& b) {
    std::memcpy(t.raw(kRequestAt), b.data(), b.size());
    return host::host_write(channel, t.raw(kRequestAt), b.size(), kRequestAt);
  }
  int64_t take(uint64_t channel, uint64_t capacity = kReplyCapacity) {
    std::memset(t.raw(kReplyAt), 0xCC, 64);
    return host::host_read(channel, t.raw(kReplyAt), capacity, kReplyAt);
  }
  Bytes reply(int64_t length) const {
    return length <= 0 ? Bytes{} : Bytes(t.raw(kReplyAt), t.raw(kReplyAt) + length);
  }
  // One whole request and its reply: the reply's bytes, or empty for -1.
  Bytes call(uint64_t channel, const Bytes& b, uint64_t capacity = kReplyCapacity) {
    if (send(channel, b) != static_cast<int64_t>(b.size())) return {};
    return reply(take(channel, capacity));
  }
  int64_t call_length(uint64_t channel, const Bytes& b, uint64_t capacity = kReplyCapacity) {
    if (send(channel, b) != static_cast<int64_t>(b.size())) return -1;
    return take(channel, capacity);
  }
  test::TestMemory t;
  fs::path root;
};

const Bytes kAbsent = words({1, 0});
// A write the store has no room for: its file count or its quota reached.
const Bytes kFull = words({2, 0});
// The lengths of a write's replies: stored, full, and the failed call's.
constexpr int64_t kStored = 32, kNoRoom = 16, kRefused = -1;

TEST_F(Stores, OperationsAndTheirReplies) {
  struct Step {
    const char* what;
    Bytes request;
    Bytes reply;
  } steps[] = {
      {"stat of a missing file", request(kStat, "a.txt"), kAbsent},
      {"read of a missing file", request(kRead, "a.txt"), kAbsent},
      {"delete of a missing file", request(kDelete, "a.txt"), kAbsent},
      {"list of an empty store", request(kList, ""), words({0, 8, 0})},
      {"write of a new file", write_request("a.txt", "hello"), words({0, 16, 5, 0})},
      {"write replacing it", write_request("a.txt", "hello, world"), words({0, 16, 12, 1})},
      {"stat", request(kStat, "a.txt"), words({0, 8, 12})},
      {"read", request(kRead, "a.txt"), words({0, 12}) + text_field("hello, world")},
      {"write of an empty file", write_request("e", ""), words({0, 16, 0, 0})},
      {"read of an empty file", request(kRead, "e"), words({0, 0})},
      {"list", request(kList, ""),
       words({0, 8 + 24 + 24, 2}) + list_entry(12, "a.txt") + list_entry(0, "e")},
      {"delete", request(kDelete, "a.txt"), words({0, 8, 1})},
      {"stat after delete", request(kStat, "a.txt"), kAbsent},
      {"read of exactly eight bytes", write_request("8", "12345678"), words({0, 16, 8, 0})},
      {"...", request(kRead, "8"), words({0, 8}) + text_field("12345678")},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(call(kChannelStatic, s.request), s.reply);
  }
  EXPECT_EQ(file_text(root / "static" / "e"), "");
  EXPECT_EQ(file_text(root / "static" / "8"), "12345678");
}

TEST_F(Stores, NameRule) {
  const std::string refused[] = {"con.txt", "Com1", "lpt9.log", "nul", "AUX.tar.gz", "PRN",
                                 ".hidden", "report.", "my file.txt", "a/b", "..", "",
                                 std::string(129, 'n'), std::string("a\0b", 3), "caf\xc3\xa9"};
  for (const std::string& name : refused) {
    SCOPED_TRACE("refused: " + name);
    EXPECT_EQ(call_length(kChannelStatic, write_request(name, "x")), -1);
    EXPECT_EQ(call_length(kChannelStatic, request(kStat, name)), -1);
  }
  const std::string accepted[] = {"com10.txt", "CONX", "conf.json", "a..b", "A-b_c.9",
                                  "COM", "lpt", "nul-1", std::string(128, 'n')};
  for (const std::string& name : accepted) {
    SCOPED_TRACE("accepted: " + name);
    EXPECT_EQ(call(kChannelStatic, write_request(name, "x")), words({0, 16, 1, 0}));
    EXPECT_EQ(call(kChannelStatic, request(kStat, name)), words({0, 8, 1}));
  }
}

TEST_F(Stores, MalformedRequestsFailAndAreDropped) {
  Bytes stat = request(kStat, "a");
  Bytes twelve = words({kStat});
  twelve.resize(12);
  Bytes name_past_end = words({kStat, 9}) + text_field("abcdefgh");
  Bytes data_past_end = request(kWrite, "a") + words({9}) + text_field("12345678");
  Bytes data_short = request(kWrite, "a") + words({3});
  Bytes long_name_word = words({kStat, 129}) + Bytes(136, 'n');
  struct Case {
    const char* what;
    Bytes request;
  } cases[] = {
      {"a request of 12 bytes", twelve},
      {"a stat request with a trailing word", stat + words({0})},
      {"a read request with a trailing word", request(kRead, "a") + words({0})},
      {"a list request with a name", words({kList}) + words({1}) + text_field("a")},
      {"an op above 4", words({5, 1}) + text_field("a")},
      {"no name field", words({kStat})},
      {"a name running past the request", name_past_end},
      {"a name length of 129", long_name_word},
      {"a write without data field", request(kWrite, "a")},
      {"write data running past the request", data_past_end},
      {"write data shorter than its length", data_short},
      {"write data with a trailing word", write_request("a", "x") + words({0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call_length(kChannelStatic, c.request), -1);
    EXPECT_EQ(take(kChannelStatic), -1);  // the failed request is gone
  }
  EXPECT_EQ(take(kChannelStatic), -1);  // nothing was ever pending
  EXPECT_EQ(call(kChannelStatic, stat), kAbsent);
}

TEST_F(Stores, RequestsAndRepliesOnTheChannel) {
  // A write request in two writes: op and name, then the data field.
  Bytes full = write_request("two.txt", "in two parts");
  Bytes head = request(kWrite, "two.txt");
  Bytes tail(full.begin() + static_cast<long>(head.size()), full.end());
  EXPECT_EQ(send(kChannelStatic, head), static_cast<int64_t>(head.size()));
  EXPECT_EQ(send(kChannelStatic, tail), static_cast<int64_t>(tail.size()));
  EXPECT_EQ(reply(take(kChannelStatic)), words({0, 16, 12, 0}));
  // A taken reply answers 0 on the next read; the next write starts afresh.
  EXPECT_EQ(take(kChannelStatic), 0);
  EXPECT_EQ(take(kChannelStatic), 0);
  EXPECT_EQ(call(kChannelStatic, request(kStat, "two.txt")), words({0, 8, 12}));

  // Capacities: the whole reply must fit, or the call fails and drops the request.
  Bytes read = request(kRead, "two.txt");
  EXPECT_EQ(call_length(kChannelStatic, read, 31), -1);
  EXPECT_EQ(take(kChannelStatic), -1);
  EXPECT_EQ(call_length(kChannelStatic, read, 32), 32);
  EXPECT_EQ(call_length(kChannelStatic, request(kStat, "none"), 15), -1);
  EXPECT_EQ(call_length(kChannelStatic, request(kStat, "none"), 16), 16);
  EXPECT_EQ(call_length(kChannelStatic, request(kStat, "two.txt"), 23), -1);
  EXPECT_EQ(call_length(kChannelStatic, write_request("w", "x"), 31), -1);
  EXPECT_FALSE(fs::exists(root / "static" / "w"));
  EXPECT_EQ(call_length(kChannelStatic, request(kList, ""), 23), -1);

  // A write past the request capacity drops the whole pending request.
  EXPECT_EQ(send(kChannelStatic, head), static_cast<int64_t>(head.size()));
  EXPECT_EQ(host::host_write(kChannelStatic, t.raw(kReplyAt), 1'048'728, kReplyAt), -1);
  EXPECT_EQ(take(kChannelStatic), -1);
  // The common argument rule leaves a pending request as it was.
  EXPECT_EQ(send(kChannelStatic, request(kStat, "two.txt")), 16 + 8);
  EXPECT_EQ(host::host_write(kChannelStatic, nullptr, 8, 0), -1);
  EXPECT_EQ(host::host_write(kChannelStatic, t.raw(0), 2'147'483'648ULL, 0), -1);
  EXPECT_EQ(reply(take(kChannelStatic)), words({0, 8, 12}));
}

TEST_F(Stores, LimitsOfEachStore) {
  struct Case {
    const char* what;
    uint64_t channel;
    const char* folder;
    int prefill_files;       // files "f0", "f1", ... of prefill_size bytes
    size_t prefill_size;
    std::string name;
    size_t size;
    int64_t answer;  // a file past the largest is no request the store takes; a full store says so
  } cases[] = {
      {"uploads: the largest file", kChannelUploads, "uploads", 0, 0, "big", 31'457'280, kStored},
      {"uploads: one byte more", kChannelUploads, "uploads", 0, 0, "big", 31'457'281, kRefused},
      {"uploads: 2,000 files, a new one", kChannelUploads, "uploads", 2'000, 1, "new", 1, kNoRoom},
      {"uploads: 2,000 files, one replaced", kChannelUploads, "uploads", 2'000, 1, "f7", 9, kStored},
      {"outbox: the largest file", kChannelRelayOutbox, "relay/outbox", 0, 0, "o", 1'048'576,
       kStored},
      {"outbox: one byte more", kChannelRelayOutbox, "relay/outbox", 0, 0, "o", 1'048'577, kRefused},
      {"outbox: 16 files, a new one", kChannelRelayOutbox, "relay/outbox", 16, 1, "new", 1,
       kNoRoom},
      {"outbox: up to the quota", kChannelRelayOutbox, "relay/outbox", 3, 1'048'576, "new",
       1'048'576, kStored},
      {"outbox: one byte past the quota", kChannelRelayOutbox, "relay/outbox", 4, 1'048'576,
       "new", 1, kNoRoom},
      {"static: the largest file", kChannelStatic, "static", 0, 0, "s", 1'048'576, kStored},
      {"static: one byte more", kChannelStatic, "static", 0, 0, "s", 1'048'577, kRefused},
      {"static: 1,000 files, a new one", kChannelStatic, "static", 1'000, 0, "new", 0, kNoRoom},
      {"logs: the largest file", kChannelLogs, "logs", 0, 0, "app.log", 200'000, kStored},
      {"logs: one byte more", kChannelLogs, "logs", 0, 0, "app.log", 200'001, kRefused},
      {"logs: 4 files, a new one", kChannelLogs, "logs", 4, 1, "app.log", 1, kNoRoom},
      {"logs: 4 files, one replaced", kChannelLogs, "logs", 4, 1, "f3", 1, kStored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / c.folder);
    host::stores_setup(root.c_str());
    ASSERT_EQ(call(c.channel, request(kStat, "x")), kAbsent);  // prepares the folder
    for (int i = 0; i < c.prefill_files; ++i)
      make_file(root / c.folder / std::string("f").append(std::to_string(i)), c.prefill_size);
    Bytes r = write_request(c.name, std::string(c.size, 'd'));
    EXPECT_EQ(call_length(c.channel, r), c.answer);
    if (c.answer == kNoRoom) {
      EXPECT_EQ(reply(kNoRoom), kFull);
    }
    EXPECT_EQ(fs::exists(root / c.folder / c.name), c.answer == kStored || c.name.rfind('f', 0) == 0);
  }
}

TEST_F(Stores, LogsQuotaCountsEveryOtherFile) {
  ASSERT_EQ(call(kChannelLogs, request(kStat, "app.log")), kAbsent);
  fs::path logs = root / "logs";
  make_file(logs / "app.log", 150'000);
  make_file(logs / "app.log.1", 200'000);
  make_file(logs / "third", 10);
  EXPECT_EQ(call(kChannelLogs, write_request("app.log", std::string(199'991, 'a'))), kFull);
  EXPECT_EQ(fs::file_size(logs / "app.log"), 150'000u);
  EXPECT_EQ(call(kChannelLogs, write_request("app.log", std::string(199'990, 'a'))),
            words({0, 16, 199'990, 1}));
}

TEST_F(Stores, ListingOrderSkipsWhatIsNotAStoreFile) {
  ASSERT_EQ(call(kChannelStatic, request(kList, "")), words({0, 8, 0}));
  fs::path dir = root / "static";
  for (const char* name : {"b", "B.txt", "a", "a.txt", "a-1"}) make_file(dir / name, 3);
  make_file(dir / "bad name", 3);
  make_file(dir / ".part-0.tmp", 3);
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "a", dir / "link");
  EXPECT_EQ(call(kChannelStatic, request(kList, "")),
            words({0, 8 + 5 * 24, 5}) + list_entry(3, "B.txt") + list_entry(3, "a") +
                list_entry(3, "a-1") + list_entry(3, "a.txt") + list_entry(3, "b"));
}

TEST_F(Stores, OnlyRegularFilesAreInAStore) {
  ASSERT_EQ(call(kChannelStatic, request(kStat, "x")), kAbsent);
  fs::path dir = root / "static";
  make_file(root / "outside.txt", 7, 'o');
  fs::create_symlink(root / "outside.txt", dir / "link.txt");
  fs::create_symlink(root / "nowhere", dir / "dangling");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const char* name : {"link.txt", "dangling", "folder", "fifo"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(kChannelStatic, request(kStat, name)), kAbsent);
    EXPECT_EQ(call(kChannelStatic, request(kRead, name)), kAbsent);  // never waits on the FIFO
    EXPECT_EQ(call(kChannelStatic, request(kDelete, name)), kAbsent);
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / name)));
  }
  EXPECT_EQ(call(kChannelStatic, request(kList, "")), words({0, 8, 0}));
  // Writing the link's name replaces the link; the file it pointed at stays.
  EXPECT_EQ(call(kChannelStatic, write_request("link.txt", "new")), words({0, 16, 3, 0}));
  EXPECT_FALSE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(file_text(dir / "link.txt"), "new");
  EXPECT_EQ(file_text(root / "outside.txt"), "ooooooo");
  // A name that is a folder cannot be written over.
  EXPECT_EQ(call_length(kChannelStatic, write_request("folder", "x")), -1);
}

// A write whose replace fails, and whose clean-up of its temporary file
// fails too, is left as a process that died before the replace leaves it.
TEST_F(Stores, AnInterruptedWriteLeavesTheOldFileWhole) {
  ASSERT_EQ(call(kChannelLogs, write_request("app.log", "old line\n")), words({0, 16, 9, 0}));
  test::fail_file_call(FileCall::kReplace, 1);
  test::fail_file_call(FileCall::kRemove, 1);
  EXPECT_EQ(call_length(kChannelLogs, write_request("app.log", std::string(5'000, 'n'))), -1);
  fs::path logs = root / "logs";
  EXPECT_EQ(file_text(logs / "app.log"), "old line\n");
  EXPECT_EQ(fs::file_size(logs / ".part-0.tmp"), 5'000u);
  EXPECT_EQ(call(kChannelLogs, request(kRead, "app.log")),
            words({0, 9}) + text_field("old line\n"));
  EXPECT_EQ(call(kChannelLogs, request(kList, "")), words({0, 8 + 24, 1}) + list_entry(9, "app.log"));
  // The leftover blocks writes until the next start, whose preparation removes it.
  EXPECT_EQ(call_length(kChannelLogs, write_request("app.log", "x")), -1);
  host::stores_setup(root.c_str());
  EXPECT_EQ(call(kChannelLogs, write_request("app.log", "new\n")), words({0, 16, 4, 1}));
  EXPECT_FALSE(fs::exists(logs / ".part-0.tmp"));
  EXPECT_EQ(file_text(logs / "app.log"), "new\n");
}

// A write whose folder sync fails is refused after its file was put in
// place. A name it made is taken back, so that it never counts against the
// folder's files; a file it replaced keeps the new bytes, the old ones having
// gone with the replace.
TEST_F(Stores, AWriteRefusedAfterItsFileIsInPlaceAddsNoFile) {
  struct Case {
    const char* what;
    uint64_t channel;
    const char* folder;
    std::string name;
    bool existed;
  } cases[] = {
      {"uploads: a new file", kChannelUploads, "uploads", "a1-0123456789abcdef.pdf", false},
      {"outbox: a new file", kChannelRelayOutbox, "relay/outbox", "outbox.json", false},
      {"logs: the log replaced", kChannelLogs, "logs", "app.log", true},
      {"static: a file replaced", kChannelStatic, "static", "s.css", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(call(c.channel, request(kStat, "x")), kAbsent);  // prepares the folder
    if (c.existed) {
      ASSERT_EQ(call_length(c.channel, write_request(c.name, "old")), 32);
    }
    test::fail_file_call(FileCall::kFolderSync, 1);
    EXPECT_EQ(call_length(c.channel, write_request(c.name, "new bytes")), -1);
    const fs::path dir = root / c.folder;
    EXPECT_EQ(fs::exists(dir / c.name), c.existed);
    EXPECT_FALSE(fs::exists(dir / ".part-0.tmp"));
    const Bytes entry = list_entry(9, c.name);
    EXPECT_EQ(call(c.channel, request(kList, "")),
              c.existed ? words({0, 8 + entry.size(), 1}) + entry : words({0, 8, 0}));
    EXPECT_EQ(file_text(dir / c.name), c.existed ? "new bytes" : "");
  }
  // One file short of the uploads store's count, the refused file left the
  // room it would have taken.
  for (int i = 0; i < 1'999; ++i) make_file(root / "uploads" / std::string("f").append(std::to_string(i)), 1);
  test::fail_file_call(FileCall::kFolderSync, 1);
  EXPECT_EQ(call_length(kChannelUploads, write_request("refused", "x")), -1);
  EXPECT_EQ(call_length(kChannelUploads, write_request("taken", "x")), 32);
  EXPECT_FALSE(fs::exists(root / "uploads" / "refused"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "uploads"), fs::directory_iterator()), 2'000);
}

// Each file or folder call a write makes, failing in turn: the write is
// refused, its temporary file is gone, and the folder holds what it held.
// The name is new only when the folder says it holds no such file: a look-up
// that fails otherwise refuses the write, so a refused sync after it can
// never remove the file that was there. Once the failure passes, the next
// write is stored.
TEST_F(Stores, AWriteIsRefusedAtEveryCallThatFailsAndKeepsTheFileThatWasThere) {
  const struct {
    const char* what;
    std::vector<FileCall> failing;
    std::string kept;  // the replaced file's bytes after the refusal
  } cases[] = {
      {"the target's look-up", {FileCall::kLookup}, "old"},
      {"the target's look-up, and the sync after", {FileCall::kLookup, FileCall::kFolderSync}, "old"},
      {"the folder's scan", {FileCall::kFolderScan}, "old"},
      {"the temporary file's creation", {FileCall::kCreate}, "old"},
      {"its write, part way", {FileCall::kWrite}, "old"},
      {"its flush", {FileCall::kFlush}, "old"},
      {"the replace", {FileCall::kReplace}, "old"},
      // The old bytes went with the replace: the new ones stay.
      {"the folder's sync", {FileCall::kFolderSync}, "new bytes"},
  };
  const fs::path dir = root / "uploads";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(call_length(kChannelUploads, write_request("kept.pdf", "old")), kStored);
    for (const std::string name : {"kept.pdf", "new.pdf"}) {
      for (const FileCall kind : c.failing) test::fail_file_call(kind, 1);
      EXPECT_EQ(call_length(kChannelUploads, write_request(name, "new bytes")), kRefused) << name;
      test::fail_no_file_call();
    }
    EXPECT_EQ(file_text(dir / "kept.pdf"), c.kept);
    EXPECT_FALSE(fs::exists(dir / "new.pdf"));
    EXPECT_FALSE(fs::exists(dir / ".part-0.tmp"));
    EXPECT_EQ(call(kChannelUploads, write_request("new.pdf", "x")), words({0, 16, 1, 0}));
    ASSERT_EQ(call(kChannelUploads, request(kDelete, "new.pdf")), words({0, 8, 1}));
  }
}

// A read, a stat or a delete whose call fails is refused, never answered as
// a file that is not there; a read that failed part way is refused too,
// though half the file reached the reply's buffer. The file stays.
TEST_F(Stores, AReadStatOrDeleteWhoseCallFailsIsRefusedAndNeverTakenForAbsence) {
  const std::string bytes(1'000, 'r');
  ASSERT_EQ(call_length(kChannelUploads, write_request("a1-f.pdf", bytes)), kStored);
  const struct {
    const char* what;
    uint64_t op;
    FileCall failing;
  } cases[] = {
      {"a read whose open fails", kRead, FileCall::kOpenRead},
      {"a read that fails part way", kRead, FileCall::kRead},
      {"a stat whose look-up fails", kStat, FileCall::kLookup},
      {"a delete whose look-up fails", kDelete, FileCall::kLookup},
      {"a delete whose removal fails", kDelete, FileCall::kRemove},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(t.raw(kReplyAt), 0, 16 + bytes.size());
    test::fail_file_call(c.failing, 1);
    EXPECT_EQ(call_length(kChannelUploads, request(c.op, "a1-f.pdf")), kRefused);
    if (c.failing == FileCall::kRead) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.raw(kReplyAt + 16)), 500), bytes.substr(0, 500));
    }
    EXPECT_EQ(take(kChannelUploads), -1);  // the request is gone
    EXPECT_EQ(file_text(root / "uploads" / "a1-f.pdf"), bytes);
  }
  EXPECT_EQ(call(kChannelUploads, request(kStat, "a1-f.pdf")), words({0, 8, 1'000}));
}

// A write the disk has no room for (the file system full, or its owner's
// quota reached) at any call that adds to it is told as such, not as a
// failed call: {disk full, 0}. Like every refused write it leaves the folder
// as it was, and once there is room the same write is stored.
TEST_F(Stores, AWriteTheDiskHasNoRoomForIsToldAsSuchAndLeavesTheFolderAsItWas) {
  const struct {
    const char* what;
    FileCall failing;
    int error;
  } cases[] = {
      {"the temporary file's creation, no space", FileCall::kCreate, ENOSPC},
      {"its write part way, no space", FileCall::kWrite, ENOSPC},
      {"its write part way, the quota reached", FileCall::kWrite, EDQUOT},
      {"its flush, no space", FileCall::kFlush, ENOSPC},
      {"the replace, no space", FileCall::kReplace, ENOSPC},
  };
  const Bytes kDiskFull = words({3, 0});
  const fs::path dir = root / "uploads";
  ASSERT_EQ(call_length(kChannelUploads, write_request("kept.pdf", "old")), kStored);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string name : {"kept.pdf", "new.pdf"}) {
      test::fail_file_call(c.failing, 1, c.error);
      EXPECT_EQ(call(kChannelUploads, write_request(name, std::string(10'000, 'n'))), kDiskFull) << name;
      test::fail_no_file_call();
      EXPECT_EQ(take(kChannelUploads), 0);  // the reply was taken
    }
    EXPECT_EQ(file_text(dir / "kept.pdf"), "old");
    EXPECT_FALSE(fs::exists(dir / "new.pdf"));
    EXPECT_FALSE(fs::exists(dir / ".part-0.tmp"));
    EXPECT_EQ(call(kChannelUploads, write_request("new.pdf", "x")), words({0, 16, 1, 0}));
    ASSERT_EQ(call(kChannelUploads, request(kDelete, "new.pdf")), words({0, 8, 1}));
  }
  // Any other errno of the same calls is a failed call.
  test::fail_file_call(FileCall::kWrite, 1, EIO);
  EXPECT_EQ(call_length(kChannelUploads, write_request("new.pdf", "x")), kRefused);
}

// A store works on the folder at its path. Once the folder it opened is
// renamed away (and another made in its place), deleted or replaced by a
// link, every request fails, whatever it asks, and neither the folder it
// opened nor the one now at its path is changed; the next start opens the
// folder that is there. A folder renamed back is the one it opened again.
TEST_F(Stores, AFolderRenamedAwayReplacedOrDeletedIsRefusedUntilTheNextStart) {
  const fs::path dir = root / "uploads", away = root / "uploads-old", other = root / "elsewhere";
  const struct {
    const char* what;
    std::function<void()> change;
    bool refused;
  } cases[] = {
      {"renamed away, a new one made in its place",
       [&] {
         fs::rename(dir, away);
         fs::create_directory(dir);
       },
       true},
      {"renamed away, with its files copied into a new one",
       [&] {
         fs::rename(dir, away);
         fs::create_directory(dir);
         fs::copy(away / "kept.pdf", dir / "kept.pdf");
       },
       true},
      {"renamed away, none in its place", [&] { fs::rename(dir, away); }, true},
      {"deleted and made anew",
       [&] {
         fs::remove_all(dir);
         fs::create_directory(dir);
       },
       true},
      {"replaced by a link to another folder",
       [&] {
         fs::rename(dir, away);
         fs::create_directory_symlink(other, dir);
       },
       true},
      {"renamed away and back",
       [&] {
         fs::rename(dir, away);
         fs::rename(away, dir);
       },
       false},
  };
  const auto tree = [&] {
    std::string text;
    for (const fs::path& folder : {dir, away, other})
      if (fs::is_directory(folder))
        for (const auto& e : fs::directory_iterator(folder))
          text += folder.filename().string() + "/" + e.path().filename().string() + " ";
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directory(other);
    host::stores_setup(root.c_str());
    ASSERT_EQ(call_length(kChannelUploads, write_request("kept.pdf", "old")), kStored);
    c.change();
    const std::string before = tree();
    for (const Bytes& r : {write_request("kept.pdf", "new"), write_request("new.pdf", "new"), request(kRead, "kept.pdf"),
                           request(kStat, "kept.pdf"), request(kStat, "none.pdf"), request(kDelete, "kept.pdf"),
                           request(kList, "")})
      EXPECT_EQ(call_length(kChannelUploads, r) < 0, c.refused) << "op " << int{r[0]};
    if (!c.refused) continue;
    EXPECT_EQ(tree(), before);
    // The next start opens the folder at the path, or makes one.
    if (fs::is_symlink(dir)) fs::remove(dir);
    host::stores_setup(root.c_str());
    EXPECT_EQ(call_length(kChannelUploads, write_request("new.pdf", "new")), kStored);
    EXPECT_EQ(file_text(dir / "new.pdf"), "new");
    fs::remove_all(dir);
    fs::remove_all(away);
    fs::remove_all(other);
  }
  // The other stores keep to the folder at their paths too.
  const std::pair<uint64_t, const char*> others[] = {
      {kChannelRelayOutbox, "relay/outbox"}, {kChannelStatic, "static"}, {kChannelLogs, "logs"}};
  for (const auto& [channel, folder] : others) {
    SCOPED_TRACE(folder);
    ASSERT_EQ(call_length(channel, write_request("f", "old")), kStored);
    fs::rename(root / folder, root / "moved");
    fs::create_directory(root / folder);
    EXPECT_EQ(call_length(channel, write_request("f", "new")), kRefused);
    EXPECT_EQ(call_length(channel, request(kRead, "f")), kRefused);
    EXPECT_EQ(file_text(root / "moved" / "f"), "old");
    EXPECT_TRUE(fs::is_empty(root / folder));
    fs::remove_all(root / "moved");
  }
}

TEST_F(Stores, FoldersArePreparedAtFirstUse) {
  EXPECT_FALSE(fs::exists(root / "uploads"));
  for (uint64_t channel : {kChannelUploads, kChannelRelayOutbox, kChannelStatic, kChannelLogs})
    EXPECT_EQ(call(channel, request(kStat, "x")), kAbsent);
  EXPECT_TRUE(fs::is_directory(root / "relay" / "outbox"));
  // The uploads and the log are readable by their owner alone.
  for (const char* folder : {"uploads", "logs"}) {
    struct stat st;
    ASSERT_EQ(stat((root / folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << folder;
  }
  // Leftover temporary files are removed when a store is prepared.
  make_file(root / "static" / ".part-0.tmp", 4);
  make_file(root / "static" / ".part-old", 4);
  make_file(root / "static" / "kept", 4);
  host::stores_setup(root.c_str());
  EXPECT_EQ(call(kChannelStatic, request(kStat, "kept")), words({0, 8, 4}));
  EXPECT_FALSE(fs::exists(root / "static" / ".part-0.tmp"));
  EXPECT_FALSE(fs::exists(root / "static" / ".part-old"));
}

TEST_F(Stores, AFolderThatIsALinkOrAFileDisablesItsStore) {
  fs::create_directory(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "static");
  make_file(root / "logs", 1);
  fs::create_directory(root / "relay");
  fs::create_directory_symlink(root / "elsewhere", root / "relay" / "outbox");
  for (uint64_t channel : {kChannelStatic, kChannelLogs, kChannelRelayOutbox}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(send(channel, request(kStat, "x")), -1);
    EXPECT_EQ(take(channel), -1);
  }
  // Disabled for the rest of the run, even once the folder is put right.
  fs::remove(root / "static");
  fs::create_directory(root / "static");
  EXPECT_EQ(call_length(kChannelStatic, request(kStat, "x")), -1);
  EXPECT_EQ(call(kChannelUploads, request(kStat, "x")), kAbsent);
}

TEST_F(Stores, OwnFolderServesOnlyTheGrantFile) {
  EXPECT_EQ(call(kChannelOwnFolder, request(kRead, "Varnholt.grants.json")), kAbsent);
  EXPECT_EQ(call(kChannelOwnFolder, request(kStat, "Varnholt.grants.json")), kAbsent);
  make_file(root / "Varnholt.grants.json", 10, 'g');
  make_file(root / "other.json", 10);
  EXPECT_EQ(call(kChannelOwnFolder, request(kRead, "Varnholt.grants.json")),
            words({0, 10}) + text_field("gggggggggg"));
  // Its size, so that a file too large to read whole is known as such.
  EXPECT_EQ(call(kChannelOwnFolder, request(kStat, "Varnholt.grants.json")), words({0, 8, 10}));
  struct Case {
    const char* what;
    Bytes request;
  } refused[] = {
      {"another name", request(kRead, "other.json")},
      {"the name in another case", request(kRead, "varnholt.grants.json")},
      {"stat of another name", request(kStat, "other.json")},
      {"delete", request(kDelete, "Varnholt.grants.json")},
      {"list", request(kList, "")},
      {"write", write_request("Varnholt.grants.json", "x")},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call_length(kChannelOwnFolder, c.request), -1);
  }
  EXPECT_EQ(file_text(root / "Varnholt.grants.json"), "gggggggggg");
}

TEST_F(Stores, NoStoreWithoutSetUp) {
  host::stores_reset();
  for (uint64_t channel : {kChannelOwnFolder, kChannelUploads, kChannelRelayOutbox,
                           kChannelStatic, kChannelLogs}) {
    EXPECT_EQ(send(channel, request(kStat, "x")), -1);
    EXPECT_EQ(take(channel), -1);
  }
  host::stores_setup("");
  EXPECT_EQ(send(kChannelStatic, request(kStat, "x")), -1);
  EXPECT_FALSE(fs::exists(root / "static"));
}

}  // namespace
}  // namespace vh
