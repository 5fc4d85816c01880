// The file stores: five folders, each a small sandbox behind its own channel.
// The caller names a file, never a path; every store has a per-file limit, a
// total quota and a file count; a write lands in a temporary file that then
// replaces the target in one step, so a reader sees the old file or the new
// one, never a mix, and a write the store refuses adds no file. A write the
// store has no room for (its file count or its quota), and one the disk has
// no room for, are told as such; any other refusal is a failed call. Each
// store works on the folder at its path: once the folder it opened is
// renamed away, replaced or deleted, every request fails until the next
// start opens the folder that is there. A request arrives in one or more
// writes and its reply is read once.
#include "host/stores.hpp"

#include <limits.h>

#include <cstring>
#include <initializer_list>
#include <new>

#include "host/api/host_api.hpp"
#include "host/api/store_records.hpp"
#include "host/api/words.hpp"
#include "host/platform/platform.hpp"

namespace vh::host {
namespace {

constexpr uint64_t kWord = 8;
// Op word, name length word and the longest name: the longest request that
// carries no data.
constexpr uint64_t kLongestNameRequest = kStoreRequestHeadBytes + kStoreNameMax;
// ... plus the data length word: every write request is this plus its data.
constexpr uint64_t kLongestWriteHead = kLongestNameRequest + kWord;


constexpr const char kGrantFileName[] = "Varnholt.grants.json";
constexpr const char kTemporaryName[] = ".part-0.tmp";
constexpr const char kTemporaryPrefix[] = ".part-";

struct StoreLimits {
  uint64_t channel;
  const char* folder;  // under the program's folder; empty for the own folder
  uint64_t max_file_bytes;
  uint64_t quota;
  uint64_t max_files;
  uint64_t request_capacity;
  bool own_folder;
  bool owner_only;  // created readable by its owner alone
};

constexpr uint64_t kStoreCount = 5;
// In set-up order. The own folder only reads (and stats), so its size limits never apply.
constexpr StoreLimits kStoreLimits[kStoreCount] = {
    {kChannelOwnFolder, "", 1'048'576, 104'857'600, 1'000, kLongestNameRequest, true, false},
    {kChannelUploads, kUploadsStoreFolder, kUploadsStoreFileBytesMax, kUploadsStoreQuotaBytes, kUploadsStoreFilesMax,
     kUploadsStoreFileBytesMax + kLongestWriteHead, false, true},
    {kChannelRelayOutbox, kRelayOutboxStoreFolder, 1'048'576, 4'194'304, 16,
     1'048'576 + kLongestWriteHead, false, false},
    {kChannelStatic, "static", 1'048'576, 104'857'600, 1'000, 1'048'576 + kLongestWriteHead,
     false, false},
    {kChannelLogs, kLogsStoreFolder, 200'000, 400'000, 4, 200'000 + kLongestWriteHead, false, true},
};

enum class StoreState { kDisabled, kReady, kNotPrepared };

struct FileStore {
  const StoreLimits* limits = nullptr;
  StoreState state = StoreState::kDisabled;
  uint8_t* request = nullptr;  // request_capacity bytes in the store block
  uint64_t request_length = 0;
  bool reply_taken = false;
  platform::Folder folder = platform::kNoFolder;
  char path[PATH_MAX] = {};  // the folder's full path, which must still lead to it
};

struct StoreBlock {
  FileStore stores[kStoreCount];
  // The pending requests' areas follow, in store order.
};
constexpr uint64_t kRequestAreasAt = round_up8(sizeof(StoreBlock));

constexpr uint64_t store_block_bytes() {
  uint64_t total = kRequestAreasAt;
  for (const StoreLimits& l : kStoreLimits) total += l.request_capacity;
  return total;
}

struct StoresState {
  StoreBlock* block = nullptr;  // reserved once, never freed
  bool set_up = false;
  char root[PATH_MAX] = {};
};
StoresState g_stores;

// ---- Names --------------------------------------------------------------------

bool name_byte_allowed(uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
         b == '.' || b == '_' || b == '-';
}

bool equal_ignore_case(const uint8_t* p, const char* upper, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    uint8_t b = p[i] >= 'a' && p[i] <= 'z' ? static_cast<uint8_t>(p[i] - 32) : p[i];
    if (b != static_cast<uint8_t>(upper[i])) return false;
  }
  return true;
}

// 1 to 128 of A-Z a-z 0-9 . _ -, no dot first or last, and no base name (the
// part before the first dot) that Windows reserves for a device.
bool name_allowed(const uint8_t* p, uint64_t n) {
  if (n < 1 || n > kStoreNameMax) return false;
  for (uint64_t i = 0; i < n; ++i)
    if (!name_byte_allowed(p[i])) return false;
  if (p[0] == '.' || p[n - 1] == '.') return false;
  uint64_t base = 0;
  while (base < n && p[base] != '.') ++base;
  if (base == 3)
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
      if (equal_ignore_case(p, device, 3)) return false;
  if (base == 4 && p[3] >= '0' && p[3] <= '9')
    for (const char* device : {"COM", "LPT"})
      if (equal_ignore_case(p, device, 3)) return false;
  return true;
}

struct Name {
  char text[kStoreNameMax + 1];
  uint64_t length;
};

// Name order: byte by byte by value, a name before every longer name it begins.
bool name_less(const char* a, uint64_t a_len, const char* b, uint64_t b_len) {
  uint64_t n = a_len < b_len ? a_len : b_len;
  int c = std::memcmp(a, b, n);
  return c != 0 ? c < 0 : a_len < b_len;
}

bool listable_name(const char* name, size_t length) {
  return name_allowed(reinterpret_cast<const uint8_t*>(name), length);
}

// ---- Folder scans -------------------------------------------------------------

struct Totals {
  platform::Folder folder;
  uint64_t files = 0;
  uint64_t bytes = 0;
  uint64_t listing_bytes = 0;  // each file: size and name length words, name filled to 8
};

void add_to_totals(void* context, const char* name, size_t length) {
  Totals& t = *static_cast<Totals*>(context);
  uint64_t size = 0;
  if (!listable_name(name, length) || !platform::file_size(t.folder, name, &size)) return;
  t.files += 1;
  t.bytes += size;
  t.listing_bytes += 2 * kWord + round_up8(length);
}

bool scan_totals(const FileStore& s, Totals* totals) {
  *totals = Totals{s.folder};
  return platform::folder_scan(s.folder, add_to_totals, totals);
}

// One step of a listing: the smallest listable name above the one listed last.
struct NextEntry {
  platform::Folder folder;
  const Name* after;  // null for the first entry
  bool found = false;
  Name name{};
  uint64_t size = 0;
};

void consider_entry(void* context, const char* name, size_t length) {
  NextEntry& e = *static_cast<NextEntry*>(context);
  if (!listable_name(name, length)) return;
  if (e.after != nullptr && !name_less(e.after->text, e.after->length, name, length)) return;
  if (e.found && !name_less(name, length, e.name.text, e.name.length)) return;
  uint64_t size = 0;
  if (!platform::file_size(e.folder, name, &size)) return;
  e.found = true;
  std::memcpy(e.name.text, name, length);
  e.name.text[length] = '\0';
  e.name.length = length;
  e.size = size;
}

void remove_leftover(void* context, const char* name, size_t length) {
  const platform::Folder folder = *static_cast<const platform::Folder*>(context);
  if (length >= sizeof kTemporaryPrefix - 1 &&
      std::memcmp(name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) == 0)
    platform::file_remove(folder, name);  // result ignored: a write will find it
}

// ---- Preparation ---------------------------------------------------------------

bool prepare(FileStore& s) {
  if (s.state == StoreState::kNotPrepared) {
    s.folder = platform::folder_make(g_stores.root, s.limits->folder, s.limits->owner_only);
    if (s.folder == platform::kNoFolder) {
      s.state = StoreState::kDisabled;
    } else {
      // Temporary files left by an earlier run.
      platform::folder_scan(s.folder, remove_leftover, &s.folder);
      s.state = StoreState::kReady;
    }
  }
  return s.state == StoreState::kReady;
}

FileStore* store_for(uint64_t channel) {
  if (!g_stores.set_up || g_stores.block == nullptr) return nullptr;
  for (FileStore& s : g_stores.block->stores)
    if (s.limits->channel == channel) return &s;
  return nullptr;
}

// ---- Operations ------------------------------------------------------------------
// Each answers the reply's length, or -1 for every outcome but found, absent
// or (for a write) full.

int64_t reply_absent(uint8_t* out, uint64_t capacity) {
  if (capacity < kStoreReplyHeadBytes) return -1;
  store_le64(out, kStoreStatusAbsent);
  store_le64(out + 8, 0);
  return static_cast<int64_t>(kStoreReplyHeadBytes);
}

// {0, 8, value}
int64_t reply_word(uint8_t* out, uint64_t capacity, uint64_t value) {
  if (capacity < kStoreStatReplyBytes) return -1;
  store_le64(out, kStoreStatusOk);
  store_le64(out + 8, kWord);
  store_le64(out + 16, value);
  return static_cast<int64_t>(kStoreStatReplyBytes);
}

// Looks the name up for a stat or a delete: true when the folder holds the
// file. Otherwise *answer is the reply: absent only when the folder says it
// holds no such file, and -1 when it could not be asked, so that no caller
// takes a file that is there for one that is gone.
bool look_up(const FileStore& s, const Name& name, uint64_t* size, uint8_t* out, uint64_t capacity,
             int64_t* answer) {
  switch (platform::file_lookup(s.folder, name.text, size)) {
    case platform::FileLookup::kFound:
      return true;
    case platform::FileLookup::kAbsent:
      *answer = reply_absent(out, capacity);
      return false;
    case platform::FileLookup::kFailed:
      break;
  }
  *answer = -1;
  return false;
}

int64_t op_stat(const FileStore& s, const Name& name, uint8_t* out, uint64_t capacity) {
  uint64_t size = 0;
  int64_t answer = -1;
  if (!look_up(s, name, &size, out, capacity, &answer)) return answer;
  return reply_word(out, capacity, size);
}

int64_t op_delete(const FileStore& s, const Name& name, uint8_t* out, uint64_t capacity) {
  uint64_t size = 0;
  int64_t answer = -1;
  if (!look_up(s, name, &size, out, capacity, &answer)) return answer;
  if (capacity < kStoreStatReplyBytes) return -1;
  if (!platform::file_remove(s.folder, name.text)) return -1;
  return reply_word(out, capacity, 1);
}

int64_t op_read(const FileStore& s, const Name& name, uint8_t* out, uint64_t capacity) {
  platform::File file = platform::kNoFile;
  uint64_t size = 0;
  switch (platform::file_open_read(s.folder, name.text, &file, &size)) {
    case platform::FileLookup::kAbsent:
      return reply_absent(out, capacity);
    case platform::FileLookup::kFailed:
      return -1;
    case platform::FileLookup::kFound:
      break;
  }
  int64_t answer = -1;
  if (capacity >= kStoreReplyHeadBytes && round_up8(size) <= capacity - kStoreReplyHeadBytes &&
      platform::file_read_exact(file, out + kStoreReplyHeadBytes, size)) {
    store_le64(out, kStoreStatusOk);
    store_le64(out + 8, size);
    std::memset(out + kStoreReplyHeadBytes + size, 0, round_up8(size) - size);
    answer = static_cast<int64_t>(kStoreReplyHeadBytes + round_up8(size));
  }
  platform::file_close(file);
  return answer;
}

// {status, 0}: a write refused for want of room, the store's own (its file
// count or its quota: full) or the disk's (disk full).
int64_t reply_no_room(uint8_t* out, uint64_t status) {
  store_le64(out, status);
  store_le64(out + 8, 0);
  return static_cast<int64_t>(kStoreReplyHeadBytes);
}

// The answer to a write the disk refused: no room on it is told as such,
// since it passes once room is made; every other refusal is a failed call.
int64_t reply_refused(uint8_t* out, platform::FileWrite refusal) {
  return refusal == platform::FileWrite::kNoRoom ? reply_no_room(out, kStoreStatusDiskFull) : -1;
}

// Writes the data into the temporary file and moves it onto the name. A
// refusal at any step removes the temporary file, so the folder holds what
// it held; kDone when the file is in place.
platform::FileWrite put_in_place(const FileStore& s, const Name& name, const uint8_t* data, uint64_t length) {
  platform::File file = platform::kNoFile;
  const platform::FileWrite made = platform::file_create_new(s.folder, kTemporaryName, &file);
  if (made != platform::FileWrite::kDone) return made;
  platform::FileWrite done = platform::file_write_all(file, data, length);
  if (done == platform::FileWrite::kDone) done = platform::file_flush(file);
  platform::file_close(file);
  if (done == platform::FileWrite::kDone) done = platform::file_replace(s.folder, kTemporaryName, name.text);
  if (done != platform::FileWrite::kDone) platform::file_remove(s.folder, kTemporaryName);
  return done;
}

int64_t op_write(const FileStore& s, const Name& name, const uint8_t* data, uint64_t length,
                 uint8_t* out, uint64_t capacity) {
  if (capacity < kStoreWriteReplyBytes) return -1;
  // The name is new only when the folder says it holds no such file: a
  // look-up that fails otherwise refuses the write, which could replace, and
  // on a refused sync below remove, a file that was there.
  uint64_t old_size = 0;
  const platform::FileLookup target = platform::file_lookup(s.folder, name.text, &old_size);
  if (target == platform::FileLookup::kFailed) return -1;
  const bool existed = target == platform::FileLookup::kFound;
  Totals totals;
  if (!scan_totals(s, &totals)) return -1;
  if (!existed && totals.files >= s.limits->max_files) return reply_no_room(out, kStoreStatusFull);
  // The bytes of every other file: the target's old content is being replaced.
  uint64_t replaced = existed ? old_size : 0;
  uint64_t others = totals.bytes >= replaced ? totals.bytes - replaced : 0;
  if (length > s.limits->quota || others > s.limits->quota - length) return reply_no_room(out, kStoreStatusFull);

  const platform::FileWrite placed = put_in_place(s, name, data, length);
  if (placed != platform::FileWrite::kDone) return reply_refused(out, placed);
  // The new name must outlast a power cut too, not only the data. A write
  // refused here takes back a name it made, so that a refused write adds no
  // file to the folder's count. A file it replaced keeps the new bytes: the
  // old ones went with the replace, and removing the name would lose both
  // (the log's chain, the outbox the relay reads).
  if (!platform::folder_sync(s.folder)) {
    if (!existed) platform::file_remove(s.folder, name.text);
    return -1;
  }
  store_le64(out, kStoreStatusOk);
  store_le64(out + 8, 2 * kWord);
  store_le64(out + 16, length);
  store_le64(out + 24, existed ? 1 : 0);
  return static_cast<int64_t>(kStoreWriteReplyBytes);
}

int64_t op_list(const FileStore& s, uint8_t* out, uint64_t capacity) {
  Totals totals;
  if (!scan_totals(s, &totals)) return -1;
  if (totals.files > s.limits->max_files) return -1;
  uint64_t reply_length = kStoreReplyHeadBytes + kWord + totals.listing_bytes;
  if (reply_length > capacity) return -1;
  store_le64(out, kStoreStatusOk);
  store_le64(out + 8, kWord + totals.listing_bytes);
  store_le64(out + 16, totals.files);
  uint64_t at = kStoreReplyHeadBytes + kWord;
  Name last{};
  for (uint64_t i = 0; i < totals.files; ++i) {
    NextEntry next{s.folder, i == 0 ? nullptr : &last};
    if (!platform::folder_scan(s.folder, consider_entry, &next) || !next.found) return -1;
    uint64_t entry = 2 * kWord + round_up8(next.name.length);
    if (entry > reply_length - at) return -1;  // the folder grew since the count
    store_le64(out + at, next.size);
    store_le64(out + at + 8, next.name.length);
    std::memcpy(out + at + 16, next.name.text, next.name.length);
    std::memset(out + at + 16 + next.name.length, 0,
                round_up8(next.name.length) - next.name.length);
    at += entry;
    last = next.name;
  }
  return static_cast<int64_t>(reply_length);
}

// Checks the pending request's shape and runs it.
int64_t run_request(const FileStore& s, uint8_t* out, uint64_t capacity) {
  const uint8_t* r = s.request;
  uint64_t length = s.request_length;
  if (length < kWord || length % kWord != 0) return -1;
  uint64_t op = load_le64(r);
  // The own folder reads its one file, and tells its size: a file too large
  // for the reader's buffer is then known for what it is.
  if (s.limits->own_folder && op != kStoreOpRead && op != kStoreOpStat) return -1;
  if (op == kStoreOpList) return length == kWord ? op_list(s, out, capacity) : -1;
  if (op > kStoreOpStat) return -1;

  if (length < kStoreRequestHeadBytes) return -1;
  uint64_t name_length = load_le64(r + kWord);
  if (name_length > kStoreNameMax) return -1;
  uint64_t name_end = kStoreRequestHeadBytes + round_up8(name_length);
  if (name_end > length) return -1;
  const uint8_t* name_bytes = r + kStoreRequestHeadBytes;
  if (s.limits->own_folder) {
    if (name_length != sizeof kGrantFileName - 1 ||
        std::memcmp(name_bytes, kGrantFileName, name_length) != 0)
      return -1;
  } else if (!name_allowed(name_bytes, name_length)) {
    return -1;
  }
  Name name;
  std::memcpy(name.text, name_bytes, name_length);
  name.text[name_length] = '\0';
  name.length = name_length;

  if (op != kStoreOpWrite) {
    if (length != name_end) return -1;
    if (op == kStoreOpStat) return op_stat(s, name, out, capacity);
    if (op == kStoreOpDelete) return op_delete(s, name, out, capacity);
    return op_read(s, name, out, capacity);
  }
  if (length - name_end < kWord) return -1;
  uint64_t data_length = load_le64(r + name_end);
  if (data_length > s.limits->max_file_bytes) return -1;
  if (length - name_end - kWord != round_up8(data_length)) return -1;
  return op_write(s, name, r + name_end + kWord, data_length, out, capacity);
}

}  // namespace

void stores_reset() {
  if (g_stores.block != nullptr)
    for (FileStore& s : g_stores.block->stores) {
      platform::folder_close(s.folder);
      s = FileStore{};
    }
  g_stores.set_up = false;
}

namespace {

// The store's full path: the root, then "/" and the folder under it (none
// for the own folder). False when it does not fit.
bool set_path(FileStore& s) {
  const size_t root_length = std::strlen(g_stores.root);
  const size_t folder_length = std::strlen(s.limits->folder);
  const size_t length = folder_length == 0 ? root_length : root_length + 1 + folder_length;
  if (length >= sizeof s.path) return false;
  std::memcpy(s.path, g_stores.root, root_length);
  if (folder_length != 0) {
    s.path[root_length] = '/';
    std::memcpy(s.path + root_length + 1, s.limits->folder, folder_length);
  }
  s.path[length] = '\0';
  return true;
}

}  // namespace

void stores_setup(const char* root) {
  stores_reset();
  if (g_stores.block == nullptr) {
    void* block = platform::reserve_state_block(store_block_bytes());
    if (block == nullptr) return;  // no store exists for the life of the process
    g_stores.block = new (block) StoreBlock;
  }
  size_t root_length = std::strlen(root);
  bool have_root = root_length > 0 && root_length < sizeof g_stores.root;
  if (have_root) std::memcpy(g_stores.root, root, root_length + 1);
  uint8_t* area = reinterpret_cast<uint8_t*>(g_stores.block) + kRequestAreasAt;
  for (uint64_t i = 0; i < kStoreCount; ++i) {
    FileStore& s = g_stores.block->stores[i];
    s.limits = &kStoreLimits[i];
    s.request = area;
    area += s.limits->request_capacity;
    if (!have_root || !set_path(s)) {
      s.state = StoreState::kDisabled;
    } else if (s.limits->own_folder) {
      s.folder = platform::folder_open(g_stores.root);
      s.state = s.folder == platform::kNoFolder ? StoreState::kDisabled : StoreState::kReady;
    } else {
      s.state = StoreState::kNotPrepared;
    }
  }
  g_stores.set_up = true;
}

namespace {

// Ends the pending request; the bytes it carried (a whole document, say) go with it.
void drop_request(FileStore& s) {
  platform::wipe(s.request, s.request_length);
  s.request_length = 0;
}

}  // namespace

int64_t store_write(uint64_t channel, const uint8_t* bytes, uint64_t length) {
  FileStore* s = store_for(channel);
  if (s == nullptr || !prepare(*s)) return -1;
  if (s->reply_taken) {
    s->request_length = 0;
    s->reply_taken = false;
  }
  if (length > s->limits->request_capacity - s->request_length) {
    drop_request(*s);
    return -1;
  }
  if (length > 0) std::memcpy(s->request + s->request_length, bytes, length);
  s->request_length += length;
  return static_cast<int64_t>(length);
}

int64_t store_read(uint64_t channel, uint8_t* buffer, uint64_t capacity) {
  FileStore* s = store_for(channel);
  if (s == nullptr || !prepare(*s)) return -1;
  if (s->reply_taken) return 0;
  // Only the folder still at the store's path is asked: a request made after
  // it was renamed away, replaced or deleted would be answered from a folder
  // no later start opens (an upload answered as stored, then missing).
  int64_t answer = platform::folder_is_at(s->folder, s->path) ? run_request(*s, buffer, capacity) : -1;
  // Either way the request is used up: a success leaves its reply taken.
  drop_request(*s);
  s->reply_taken = answer >= 0;
  return answer;
}

}  // namespace vh::host
