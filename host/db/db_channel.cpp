// The database channels: opening the database, running one catalog statement
// per request and keeping its QueryResult until the next request.
#include "host/db/db_channel.hpp"

#include <sqlite3.h>

#include <cstring>

#include "host/api/host_api.hpp"
#include "host/api/words.hpp"
#include "host/db/catalog.hpp"
#include "host/platform/platform.hpp"

namespace vh::host::db {
namespace {

constexpr uint64_t kNoIndex = ~uint64_t{0};  // the write channel's "index -1"
constexpr size_t kPathBytes = 1'600;          // the full database path, with its terminator
// Statements of a catalog below this index stay prepared on their connection
// from their first run until it closes; any further one is prepared per run.
constexpr uint64_t kPreparedSlots = 160;

struct DbChannel {
  sqlite3* connection;
  bool opened;
  bool writer;
  const CatalogBlock* catalog;
  uint64_t pending_length;  // 0: nothing pending
  sqlite3_stmt* prepared[kPreparedSlots];  // null until the statement first runs
  char path[kPathBytes];
  uint8_t result[kQueryResultBytesMax];
};

struct DatabaseBlock {
  DbChannel read;
  DbChannel write;
};

DatabaseBlock* g_block = nullptr;
const char* g_folder_for_tests = nullptr;
platform::File g_folder_lock = platform::kNoFile;

DbChannel* channel_of(uint64_t channel) {
  if (g_block == nullptr) return nullptr;
  return channel == kChannelDatabaseWrite ? &g_block->write : &g_block->read;
}

// RFC 3629: no overlong form, no surrogate, nothing above U+10FFFF, nothing cut off.
bool well_formed_utf8(const uint8_t* p, uint64_t n) {
  uint64_t i = 0;
  while (i < n) {
    uint8_t lead = p[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    uint64_t extra;
    uint8_t low = 0x80, high = 0xBF;  // the range of the byte after the lead
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (n - i - 1 < extra) return false;
    if (p[i + 1] < low || p[i + 1] > high) return false;
    for (uint64_t k = 2; k <= extra; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    i += extra + 1;
  }
  return true;
}

// ---- Opening -------------------------------------------------------------------

const char* program_folder() {
  return g_folder_for_tests ? g_folder_for_tests : platform::program_folder();
}

// The folders of the database path's relative part ("data"), readable by their
// owner alone, made when missing; the program's own folder is not touched.
platform::Folder make_data_folder(const char* root) {
  const char* file_name = std::strrchr(kDatabasePath, '/');
  if (file_name == nullptr) return platform::folder_open(root);
  char folders[kPathBytes];
  size_t n = static_cast<size_t>(file_name - kDatabasePath);
  std::memcpy(folders, kDatabasePath, n);
  folders[n] = '\0';
  return platform::folder_make(root, folders, true);
}

bool build_path(DbChannel& ch) {
  const char* folder = program_folder();
  size_t folder_len = std::strlen(folder);
  size_t relative_len = std::strlen(kDatabasePath);
  if (folder_len == 0 || folder_len + 1 + relative_len + 1 > kPathBytes) return false;
  std::memcpy(ch.path, folder, folder_len);
  ch.path[folder_len] = '/';
  std::memcpy(ch.path + folder_len + 1, kDatabasePath, relative_len + 1);
  // Whether the folder could be made is left to the opening of the file to find out.
  platform::Folder made = make_data_folder(folder);
  if (made != platform::kNoFolder) platform::folder_close(made);
  return true;
}

// One copy of the program per folder: the lock file beside the database is
// held while the database is open, and the system lets it go with the process.
enum class FolderLock { kTaken, kHeldElsewhere, kFailed };

FolderLock take_folder_lock() {
  if (g_folder_lock != platform::kNoFile) return FolderLock::kTaken;
  const char* folder = program_folder();
  if (std::strlen(folder) == 0) return FolderLock::kFailed;
  platform::Folder data = make_data_folder(folder);
  if (data == platform::kNoFolder) return FolderLock::kFailed;
  bool held_elsewhere = false;
  g_folder_lock = platform::file_lock_exclusive(data, kLockFileName, &held_elsewhere);
  platform::folder_close(data);
  if (g_folder_lock != platform::kNoFile) return FolderLock::kTaken;
  return held_elsewhere ? FolderLock::kHeldElsewhere : FolderLock::kFailed;
}

void console_text(const char* text) {
  platform::console_write(0, text, static_cast<uint32_t>(std::strlen(text)));
}

// Each connection keeps up to this many KiB of the file's pages in memory.
// The engine's own default (2,000 KiB) is smaller than a household's
// database, so the reports that read the whole ledger would push out the
// pages they need next and read them again on every request.
constexpr const char* kPageCacheSetting = "PRAGMA cache_size = -32768";

// How an opening ended: both channels open; the file not opened (it could
// not be made or opened, or the engine could not make the files it keeps
// beside it: the folder is not one the program can write to); or the file
// opened and could not be made ready (its first read found it damaged or no
// database, or the schema script failed on it).
enum class Opening { kOpened, kNotOpened, kNotReady };

// The engine's words for the step that could not make the file ready, kept
// for the message past the close of its connection; null when it gave none.
char* g_engine_words = nullptr;

// Runs the text on the connection, keeping the engine's words when it fails.
bool run_keeping_words(sqlite3* connection, const char* sql) {
  sqlite3_free(g_engine_words);
  g_engine_words = nullptr;
  return sqlite3_exec(connection, sql, nullptr, nullptr, &g_engine_words) == SQLITE_OK;
}

// Opens the file and reads it for the first time (the page-cache setting
// reads its header and schema). A first read that fails because the engine
// cannot open a file is the folder's fault; any other failure (a file that
// is not a database, one damaged or cut short) is the file's, in the
// engine's words.
Opening open_connection(DbChannel& ch, int flags) {
  if (sqlite3_open_v2(ch.path, &ch.connection, flags, nullptr) != SQLITE_OK) return Opening::kNotOpened;
  if (sqlite3_busy_timeout(ch.connection, kBusyTimeoutMs) != SQLITE_OK) return Opening::kNotOpened;
  if (run_keeping_words(ch.connection, kPageCacheSetting)) return Opening::kOpened;
  return sqlite3_errcode(ch.connection) == SQLITE_CANTOPEN ? Opening::kNotOpened : Opening::kNotReady;
}

void close_connection(DbChannel& ch) {
  if (ch.connection == nullptr) return;
  for (sqlite3_stmt*& st : ch.prepared) {
    sqlite3_finalize(st);
    st = nullptr;
  }
  if (sqlite3_get_autocommit(ch.connection) == 0)
    sqlite3_exec(ch.connection, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(ch.connection);
  ch.connection = nullptr;
  ch.opened = false;
}

// Opens read-write (creating the file), runs the schema script, and for the
// read channel reopens the same file read-only.
Opening open_channel(DbChannel& ch) {
  if (!build_path(ch)) return Opening::kNotOpened;
  const Opening opened = open_connection(ch, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (opened != Opening::kOpened) return opened;
  if (!run_keeping_words(ch.connection, catalog_text(*ch.catalog, ch.catalog->schema_offset)))
    return Opening::kNotReady;
  if (!ch.writer) {
    close_connection(ch);
    const Opening reopened = open_connection(ch, SQLITE_OPEN_READONLY);
    if (reopened != Opening::kOpened) return reopened;
  }
  ch.opened = true;
  return Opening::kOpened;
}

// The write channel first, so that a database the program cannot write to
// stops it at start and never in the middle of a later request.
Opening open_both_channels() {
  if (!g_block->write.opened) {
    const Opening write = open_channel(g_block->write);
    if (write != Opening::kOpened) return write;
  }
  return g_block->read.opened ? Opening::kOpened : open_channel(g_block->read);
}

// The sentence of a file that opened but could not be made ready, with the
// engine's words when it gave them, ending in one full stop (words that end
// in their own, as a trigger's may, get no second one).
void not_ready_message() {
  console_text(kDataFileNotReadyMessage);
  if (g_engine_words == nullptr || g_engine_words[0] == '\0') return;
  console_text(kEngineWordsLead);
  console_text(g_engine_words);
  if (g_engine_words[std::strlen(g_engine_words) - 1] != '.') console_text(".");
}

// The first call on either channel opens both. On failure both connections
// are rolled back and closed before the message and the exit. A second copy
// of the program on the same folder stops before it touches the database.
void ensure_open() {
  if (g_block->read.opened && g_block->write.opened) return;
  const FolderLock lock = take_folder_lock();
  const Opening opening = lock == FolderLock::kTaken ? open_both_channels() : Opening::kNotOpened;
  if (opening == Opening::kOpened) return;
  close_database();
  if (lock == FolderLock::kHeldElsewhere) {
    console_text(kSecondCopyMessageLead);
    console_text(program_folder());
    console_text(kSecondCopyMessageTail);
  } else if (opening == Opening::kNotReady) {
    not_ready_message();
  } else {
    console_text(kDataFileMessage);
  }
  console_text("\r\n");
  platform::exit_process(static_cast<int>(kExitDataFile));
}

// ---- Results ----------------------------------------------------------------------

struct ResultWriter {
  uint8_t* out;
  uint64_t length = kQueryResultHeadBytes;

  bool cell(const void* bytes, uint64_t n) {
    if (n > kMaxCell || kQueryCellHeadBytes + round_up8(n) > kQueryResultBytesMax - length) return false;
    store_le64(out + length, n);
    if (n) std::memcpy(out + length + 8, bytes, n);
    std::memset(out + length + 8 + n, 0, round_up8(n) - n);
    length += 8 + round_up8(n);
    return true;
  }
  bool number(int64_t v) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
      *--p = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (v < 0) *--p = '-';
    return cell(p, static_cast<uint64_t>(end - p));
  }
  void header(uint64_t status, uint64_t rows, uint64_t columns) {
    store_le64(out, status);
    store_le64(out + 8, rows);
    store_le64(out + 16, columns);
  }
};

uint64_t read_rows(sqlite3_stmt* st, ResultWriter& w) {
  uint64_t columns = static_cast<uint64_t>(sqlite3_column_count(st));
  uint64_t rows = 0;
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW || rows == kQueryRowsMax) return kQueryFailed;
    for (uint64_t c = 0; c < columns; ++c) {
      int col = static_cast<int>(c);
      if (sqlite3_column_type(st, col) == SQLITE_NULL) {
        if (!w.cell(nullptr, 0)) return kQueryFailed;
        continue;
      }
      const unsigned char* text = sqlite3_column_text(st, col);
      if (text == nullptr) return kQueryFailed;
      if (!w.cell(text, static_cast<uint64_t>(sqlite3_column_bytes(st, col)))) return kQueryFailed;
    }
    ++rows;
  }
  w.header(kQueryOk, rows, columns);
  return kQueryOk;
}

uint64_t run_write(DbChannel& ch, sqlite3_stmt* st, const CatalogEntry& entry, ResultWriter& w) {
  int rc;
  do rc = sqlite3_step(st);
  while (rc == SQLITE_ROW);
  if (rc != SQLITE_DONE) return kQueryFailed;
  int64_t changes = sqlite3_changes64(ch.connection);
  int64_t row_id = changes != 0 && entry.row_id_flag == 1 ? sqlite3_last_insert_rowid(ch.connection) : 0;
  if (!w.number(changes) || !w.number(row_id)) return kQueryFailed;
  w.header(kQueryOk, 1, kWriteResultColumns);
  return kQueryOk;
}

// Binds every parameter of the request from byte 16 on.
uint64_t bind_parameters(const DbChannel& ch, sqlite3_stmt* st, const uint8_t* bytes, uint64_t length,
                         uint64_t count) {
  const CatalogBlock& c = *ch.catalog;
  uint64_t at = kQueryRequestHeadBytes;
  for (uint64_t i = 0; i < count; ++i) {
    if (length - at < kQueryParamHeadBytes) return kQueryMalformed;
    uint64_t type = load_le64(bytes + at);
    uint64_t value = load_le64(bytes + at + 8);
    at += kQueryParamHeadBytes;
    const char* name = catalog_text(c, c.names_offset + static_cast<uint32_t>(i) * kParameterNameSlot);
    int slot = sqlite3_bind_parameter_index(st, name);
    int rc = SQLITE_OK;
    if (type == kParamInteger) {
      if (slot != 0) rc = sqlite3_bind_int64(st, slot, static_cast<int64_t>(value));
    } else if (type == kParamNull) {
      if (value != 0) return kQueryMalformed;
      if (slot != 0) rc = sqlite3_bind_null(st, slot);
    } else if (type == kParamText) {
      if (value > kMaxTextParameter || round_up8(value) > length - at) return kQueryMalformed;
      if (!well_formed_utf8(bytes + at, value)) return kQueryMalformed;
      if (slot != 0)
        rc = sqlite3_bind_text(st, slot, reinterpret_cast<const char*>(bytes + at), static_cast<int>(value),
                               SQLITE_TRANSIENT);
      at += round_up8(value);
    } else {
      return kQueryMalformed;
    }
    if (rc != SQLITE_OK) return kQueryFailed;
  }
  return kQueryOk;
}

// The statement of the entry, prepared on the channel's connection: the one
// kept from an earlier run, else newly prepared (and kept when it has a slot).
// Null when it cannot be prepared.
sqlite3_stmt* prepared_statement(DbChannel& ch, uint64_t index, const CatalogEntry& entry) {
  if (index < kPreparedSlots && ch.prepared[index] != nullptr) return ch.prepared[index];
  const bool kept = index < kPreparedSlots;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(ch.connection, catalog_text(*ch.catalog, entry.text_offset),
                         static_cast<int>(entry.text_length) + 1, kept ? SQLITE_PREPARE_PERSISTENT : 0, &st,
                         nullptr) != SQLITE_OK ||
      st == nullptr) {
    sqlite3_finalize(st);
    return nullptr;
  }
  if (kept) ch.prepared[index] = st;
  return st;
}

// Runs one request; answers its status and leaves the result in ch.result.
// The statement is reset afterwards whatever happened, so that no read or
// write transaction outlives the request, and its values are cleared.
uint64_t run_request(DbChannel& ch, const uint8_t* bytes, uint64_t length) {
  if (length < kQueryRequestHeadBytes) return kQueryMalformed;
  uint64_t index = load_le64(bytes);
  uint64_t count = load_le64(bytes + 8);
  const CatalogBlock& c = *ch.catalog;
  if (index >= c.entry_count) return kQueryNoStatement;
  CatalogEntry entry = catalog_entry(c, static_cast<uint32_t>(index));
  if (entry.text_length == 0) return kQueryNoStatement;
  if (count != entry.parameter_count) return kQueryMalformed;
  sqlite3_stmt* st = prepared_statement(ch, index, entry);
  if (st == nullptr) return kQueryFailed;
  uint64_t status = bind_parameters(ch, st, bytes, length, count);
  if (status == kQueryOk) {
    ResultWriter w{ch.result};
    status = ch.writer ? run_write(ch, st, entry, w) : read_rows(st, w);
    if (status == kQueryOk) ch.pending_length = w.length;
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (index >= kPreparedSlots) sqlite3_finalize(st);
  return status;
}

// Settings of the engine for the whole process, made before its first use:
// no count of the memory it holds is kept (nobody reads it, and keeping it
// takes a lock on every allocation), and a connection takes no lock of its
// own on each call, as each is only ever used by the one thread that serves
// requests and runs the scheduled job.
void configure_engine() {
  sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

void setup_channel(DbChannel& ch, bool writer) {
  close_connection(ch);
  for (sqlite3_stmt*& st : ch.prepared) st = nullptr;
  ch.writer = writer;
  ch.catalog = writer ? &kWriteCatalog : &kReadCatalog;
  ch.pending_length = 0;
}

}  // namespace

bool reserve_database_block() {
  configure_engine();
  if (g_block == nullptr) g_block = static_cast<DatabaseBlock*>(platform::reserve_state_block(sizeof(DatabaseBlock)));
  if (g_block == nullptr) return false;
  setup_channel(g_block->read, false);
  setup_channel(g_block->write, true);
  return true;
}

void set_program_folder_for_tests(const char* folder) { g_folder_for_tests = folder; }

void close_database() {
  if (g_block != nullptr) {
    close_connection(g_block->read);
    close_connection(g_block->write);
  }
  platform::file_close(g_folder_lock);
  g_folder_lock = platform::kNoFile;
}

int64_t database_write(uint64_t channel, const uint8_t* bytes, uint64_t length) {
  DbChannel* ch = channel_of(channel);
  if (ch == nullptr) return -1;
  ensure_open();
  ch->pending_length = 0;
  if (ch->writer && length >= kQueryRequestHeadBytes && load_le64(bytes) == kNoIndex) return -1;
  uint64_t status = run_request(*ch, bytes, length);
  if (status == kQueryOk) return static_cast<int64_t>(length);
  ResultWriter w{ch->result};
  w.header(status, 0, 0);
  ch->pending_length = kQueryResultHeadBytes;
  return 0;
}

int64_t database_read(uint64_t channel, uint8_t* buffer, uint64_t capacity) {
  DbChannel* ch = channel_of(channel);
  if (ch == nullptr) return -1;
  ensure_open();
  if (ch->pending_length == 0) return 0;
  if (capacity < ch->pending_length) return -1;
  std::memcpy(buffer, ch->result, ch->pending_length);
  return static_cast<int64_t>(ch->pending_length);
}

}  // namespace vh::host::db
