#include "service/trusted/db_bridge.hpp"

#include "core/utf8.hpp"
#include "host/api/memory_map.hpp"
#include "service/layout.hpp"
#include "service/trusted/column_crypto_hooks.hpp"
#include "service/trusted/crypto_window.hpp"

namespace vh {
namespace {

using namespace service_layout;
constexpr const service_layout::CryptoWindow& cw = service_layout::kWindow;

constexpr uint64_t window_field(uint64_t area, const Region& field) {
  return service_place(area, kTrustedArea.crypto_window) + field.offset;
}

constexpr uint64_t kParamHead = kQueryParamHeadBytes;
constexpr uint64_t kCellHead = kQueryCellHeadBytes;

struct Slot {
  uint64_t failed_word;
  uint64_t index_word;
};
Slot slot_of(uint64_t area, uint64_t catalog) {
  uint64_t at = service_place(area, kTrustedArea.db_slots) + (catalog == kCatalogWrite ? kDbSlotSize : 0);
  return {at, at + 8};
}

// The QueryCryptoMap entry of a statement: p parameter pairs, then c column pairs.
struct CryptoEntry {
  uint64_t at = 0;  // 0: nothing of the statement is encrypted
  uint64_t params = 0;
  uint64_t columns = 0;
  bool broken = false;  // more pairs than an entry holds: refuse rather than guess
};
CryptoEntry crypto_entry(const Memory& m, uint64_t area, uint64_t catalog, int64_t index) {
  if (index < 0 || static_cast<uint64_t>(index) >= kCryptoMapStatements) return {};
  uint64_t row = (catalog == kCatalogWrite ? kCryptoMapStatements : 0) + static_cast<uint64_t>(index);
  uint64_t at = service_place(area, kTrustedArea.crypto_map) + row * kCryptoMapEntrySize;
  uint64_t p = m.load_u64(at), c = m.load_u64(at + 8);
  if (p > kCryptoMapPairs || c > kCryptoMapPairs - p) return {0, 0, 0, true};
  return {at, p, c, false};
}
// The EncryptedColumn index for a position among `count` pairs from `first`, or -1.
int64_t encrypted_column(const Memory& m, const CryptoEntry& e, uint64_t first, uint64_t count, uint64_t position) {
  for (uint64_t k = first; k < first + count; ++k) {
    uint64_t pair = e.at + 16 + 16 * k;
    if (m.load_u64(pair) == position) return m.load_i64(pair + 8);
  }
  return -1;
}

void clear_output(const Memory& m, uint64_t area) { m.fill(window_field(area, cw.output), cw.kOutputWipeBytes, 0); }

void mark_failed(const Memory& m, uint64_t area, const Slot& slot) {
  wipe_field_scratch(m, area);
  m.store_u64(slot.failed_word, 1);
}

// Writes {1, n} and the n bytes at src, zero-filled to a multiple of 8, at
// *cursor in the exec buffer; false when the buffer has no room.
bool put_text(const Memory& m, uint64_t area, uint64_t* cursor, uint64_t src, uint64_t n) {
  uint64_t end = service_place(area, kTrustedArea.db_exec) + kTrustedArea.db_exec.size;
  if (kParamHead + round_up8(n) > end - *cursor) return false;
  m.store_u64(*cursor, kParamText);
  m.store_u64(*cursor + 8, n);
  m.move(*cursor + kParamHead, src, n);
  m.fill(*cursor + kParamHead + n, round_up8(n) - n, 0);
  *cursor += kParamHead + round_up8(n);
  return true;
}

// Rewrites one request into the exec buffer; false at the first refusal.
bool rewrite_parameters(const Memory& m, uint64_t area, uint64_t request, uint64_t length, uint64_t count,
                        const CryptoEntry& crypto, uint64_t* cursor) {
  const uint64_t end = request + length;
  const uint64_t max_text = m.load_u64(service_place(area, kTrustedArea.plaintext_limits));
  uint64_t source = request + kQueryRequestHeadBytes;
  for (uint64_t i = 0; i < count; ++i) {
    if (end - source < kParamHead) return false;
    uint64_t type = m.load_u64(source);
    int64_t value = m.load_i64(source + 8);
    source += kParamHead;
    int64_t column = crypto.at ? encrypted_column(m, crypto, 0, crypto.params, i) : -1;
    if (type == kParamNull || (type == kParamInteger && column < 0)) {
      uint64_t exec_end = service_place(area, kTrustedArea.db_exec) + kTrustedArea.db_exec.size;
      if (exec_end - *cursor < kParamHead) return false;
      m.store_u64(*cursor, type);
      m.store_i64(*cursor + 8, value);
      *cursor += kParamHead;
      continue;
    }
    if (type != kParamText) return false;  // another type, or an integer for an encrypted column
    if (value < 0) return false;
    uint64_t n = static_cast<uint64_t>(value);
    if (n > length || round_up8(n) > end - source) return false;
    if (n > kBridgeMaxText || n > max_text) return false;
    if (column >= 0) {
      if (utf8_is_well_formed(m, source, n) == 0) return false;
      int64_t sealed = encrypt_param(m, area, source, n, static_cast<uint64_t>(column));
      bool ok = sealed >= 0 && static_cast<uint64_t>(sealed) <= cw.output.size &&
                put_text(m, area, cursor, window_field(area, cw.output), static_cast<uint64_t>(sealed));
      clear_output(m, area);
      if (!ok) return false;
    } else if (!put_text(m, area, cursor, source, n)) {
      return false;
    }
    source += round_up8(n);
  }
  return true;
}

enum class CellFailure { kNone, kRoom, kOther };

// Copies the cells of a status-0 reply to dest, opening the encrypted ones.
CellFailure copy_cells(const Memory& m, uint64_t area, const CryptoEntry& crypto, uint64_t reply, uint64_t reply_length,
                       uint64_t rows, uint64_t columns, uint64_t dest, uint64_t capacity, uint64_t* written) {
  const uint64_t max_cell = m.load_u64(service_place(area, kTrustedArea.plaintext_limits) + 8);
  const uint64_t reply_end = reply + reply_length;
  uint64_t source = reply + kQueryResultHeadBytes;
  for (uint64_t r = 0; r < rows; ++r) {
    for (uint64_t c = 0; c < columns; ++c) {
      if (reply_end - source < kCellHead) return CellFailure::kOther;
      int64_t length = m.load_i64(source);
      source += kCellHead;
      if (length < 0) {  // a null marker passes as the word alone
        if (capacity - *written < kCellHead) return CellFailure::kRoom;
        m.store_i64(dest + *written, length);
        *written += kCellHead;
        continue;
      }
      uint64_t n = static_cast<uint64_t>(length);
      if (n > kBridgeMaxReplyCell || round_up8(n) > reply_end - source) return CellFailure::kOther;
      int64_t column = crypto.at ? encrypted_column(m, crypto, crypto.params, crypto.columns, c) : -1;
      uint64_t from = source, out = n;
      if (column < 0 || n == 0) {
        if (n > kBridgeMaxPlainCell || n > max_cell) return CellFailure::kOther;
      } else {
        if (n > kBridgeMaxStoredCell) return CellFailure::kOther;
        int64_t opened = decrypt_cell(m, area, source, n, static_cast<uint64_t>(column));
        CellFailure failure = CellFailure::kNone;
        if (opened < 0 || static_cast<uint64_t>(opened) > max_cell ||
            static_cast<uint64_t>(opened) > kBridgeMaxPlainCell)
          failure = CellFailure::kOther;
        else if (kCellHead + round_up8(static_cast<uint64_t>(opened)) > capacity - *written)
          failure = CellFailure::kRoom;
        if (failure == CellFailure::kNone) {
          out = static_cast<uint64_t>(opened);
          m.store_u64(dest + *written, out);
          m.move(dest + *written + kCellHead, window_field(area, cw.output), out);
          m.fill(dest + *written + kCellHead + out, round_up8(out) - out, 0);
          *written += kCellHead + round_up8(out);
        }
        clear_output(m, area);
        m.fill(window_field(area, cw.column_input), cw.kInputWipeBytes, 0);
        if (failure != CellFailure::kNone) return failure;
        source += round_up8(n);
        continue;
      }
      if (kCellHead + round_up8(n) > capacity - *written) return CellFailure::kRoom;
      m.store_u64(dest + *written, n);
      m.move(dest + *written + kCellHead, from, round_up8(n));
      *written += kCellHead + round_up8(n);
      source += round_up8(n);
    }
  }
  return CellFailure::kNone;
}

}  // namespace

void abort_trap(const Memory& m) {
  m.check_stack();
  raise_fault(FaultCode::kBounds);
}

int64_t channel_write_exact(const Memory& m, uint64_t channel, uint64_t at, uint64_t length, uint64_t stated) {
  int64_t answer = m.host_write(channel, at, length);
  if (answer < 0) raise_fault(FaultCode::kChannelFailed);
  return static_cast<uint64_t>(answer) == length ? static_cast<int64_t>(stated) : answer;
}

int64_t write_error_result(const Memory& m, uint64_t dest, uint64_t capacity, uint64_t written) {
  m.fill(dest, written, 0);
  if (capacity < kFailureResultSize) return -1;
  m.fill(dest, kFailureResultSize, 0);
  m.store_u64(dest, kQueryFailed);
  return static_cast<int64_t>(kFailureResultSize);
}

int64_t copy_raw_result(const Memory& m, uint64_t dest, uint64_t capacity, uint64_t reply, uint64_t length) {
  if (capacity < length) return -1;
  m.move(dest, reply, length);
  return static_cast<int64_t>(length);
}

void wipe_field_scratch(const Memory& m, uint64_t area) {
  m.fill(window_field(area, cw.column_input), cw.kInputWipeBytes, 0);
  clear_output(m, area);
  m.fill(window_field(area, cw.table_name), cw.kNamesWipeBytes, 0);
}

int64_t finish_failed_result(const Memory& m, uint64_t area, uint64_t dest, uint64_t capacity, uint64_t written,
                             bool lack_of_room) {
  wipe_field_scratch(m, area);
  m.fill(dest, written, 0);
  if (lack_of_room) return -1;
  return write_error_result(m, dest, capacity, 0);
}

int64_t db_exec(const Memory& m, uint64_t channel, uint64_t request, uint64_t length, uint64_t catalog,
                uint64_t area) {
  const Slot slot = slot_of(area, catalog);
  m.store_u64(slot.failed_word, 0);
  if (length < kQueryRequestHeadBytes) return channel_write_exact(m, channel, request, length, length);
  m.bytes(request, length);  // the whole request lies in the memory
  int64_t index = m.load_i64(request);
  if (index < 0) {
    m.store_u64(slot.failed_word, 1);
    return 0;
  }
  m.store_i64(slot.index_word, index);
  CryptoEntry crypto = crypto_entry(m, area, catalog, index);
  int64_t count = m.load_i64(request + 8);
  if (crypto.broken || count < 0 || static_cast<uint64_t>(count) > kBridgeMaxParameters) {
    mark_failed(m, area, slot);
    return 0;
  }
  const uint64_t exec = service_place(area, kTrustedArea.db_exec);
  m.store_i64(exec, index);
  m.store_i64(exec + 8, count);
  uint64_t cursor = exec + kQueryRequestHeadBytes;
  if (!rewrite_parameters(m, area, request, length, static_cast<uint64_t>(count), crypto, &cursor)) {
    mark_failed(m, area, slot);
    return 0;
  }
  return channel_write_exact(m, channel, exec, cursor - exec, length);
}

int64_t db_read_result(const Memory& m, uint64_t channel, uint64_t dest, uint64_t capacity, uint64_t catalog,
                       uint64_t area) {
  const Slot slot = slot_of(area, catalog);
  if (m.load_u64(slot.failed_word) != 0) return write_error_result(m, dest, capacity, 0);
  CryptoEntry crypto = crypto_entry(m, area, catalog, m.load_i64(slot.index_word));
  if (crypto.broken) return write_error_result(m, dest, capacity, 0);
  const uint64_t reply = service_place(area, kTrustedArea.db_reply);
  int64_t got = m.host_read(channel, reply, kTrustedArea.db_reply.size);
  if (got < 0) raise_fault(FaultCode::kChannelFailed);
  if (got == 0) return 0;
  uint64_t reply_length = static_cast<uint64_t>(got);
  if (reply_length < kQueryResultHeadBytes || m.load_u64(reply) != kQueryOk)
    return copy_raw_result(m, dest, capacity, reply, reply_length);
  int64_t rows = m.load_i64(reply + 8), columns = m.load_i64(reply + 16);
  if (rows < 0 || columns < 0 || (columns == 0 && rows != 0)) return write_error_result(m, dest, capacity, 0);
  if (capacity < kQueryResultHeadBytes) return -1;
  m.bytes(dest, capacity);  // the whole destination lies in the memory
  m.store_u64(dest, kQueryOk);
  m.store_i64(dest + 8, rows);
  m.store_i64(dest + 16, columns);
  uint64_t written = kQueryResultHeadBytes;
  CellFailure failure = copy_cells(m, area, crypto, reply, reply_length, static_cast<uint64_t>(rows),
                                   static_cast<uint64_t>(columns), dest, capacity, &written);
  if (failure == CellFailure::kNone) return static_cast<int64_t>(written);
  return finish_failed_result(m, area, dest, capacity, written, failure == CellFailure::kRoom);
}

int64_t db_exec_or_abort(const Memory& m, uint64_t channel, uint64_t request, uint64_t length, uint64_t catalog,
                         uint64_t area) {
  int64_t r = db_exec(m, channel, request, length, catalog, area);
  if (r < 0) abort_trap(m);
  return r;
}

int64_t db_read_result_or_abort(const Memory& m, uint64_t channel, uint64_t dest, uint64_t capacity,
                                uint64_t catalog, uint64_t area) {
  int64_t r = db_read_result(m, channel, dest, capacity, catalog, area);
  if (r < 0) abort_trap(m);
  return r;
}

}  // namespace vh
