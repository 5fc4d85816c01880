// The tamper-evident log: "app.log" in the logs store, one line per message,
// each line ending in a chain tag keyed with the log key (VARNHOLT_LOG_KEY).
//
// Nothing of the file is kept between calls: every call reads the clock, the
// key and the whole file afresh, appends, and writes the whole file back
// through the store. A file that would grow past its threshold moves to
// "app.log.1" and the new "app.log" starts with a line naming the moved
// file's last tag, so the chain runs on across both files.
//
// A write the logs store refuses (the folder renamed away and replaced while
// the program runs, say) does not stop the change that logs it, which is
// saved all the same; the first of a spell of them says on the console that
// the log could not be written, in which folder, and that changes are saved
// without log lines until a restart. The spell ends at the next line written,
// so the next refusal is told again. That is the one thing kept between
// calls.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

// The log's sizes and names.
inline constexpr uint64_t kLogMaxRecords = 64;
inline constexpr uint64_t kLogRotateMin = 512;
inline constexpr uint64_t kLogRotateAt = 190'000;
inline constexpr uint64_t kLogMaxNameLength = 64;
inline constexpr uint64_t kLogMaxSourceLength = 48;
inline constexpr uint64_t kLogMaxMessageLength = 200;
inline constexpr uint64_t kLogKeyCapacity = 255;
// The line the chain scratch must hold with a previous tag.
inline constexpr uint64_t kLogLongestLine = 1'200;
// The largest "app.log" the service reads: the file buffer less the chain scratch.
inline constexpr uint64_t kLogMaxFileRead = 191'808;

// Result codes of the internal operations.
enum LogCode : int64_t {
  kLogControlOutOfRange = -1,
  kLogKeyRefused = -2,
  kLogReadFailed = -3,
  kLogWriteFailed = -4,
  kLogFileTooLarge = -5,
  kLogRecordOutOfRange = -7,
  kLogSealRefused = -8,
  kLogScratchTooSmall = -9,
};

// LogRecord: one message to append, 504 bytes.
struct LogRecordField {
  static constexpr uint64_t kSourceLength = 0;
  static constexpr uint64_t kMessageLength = 8;
  static constexpr uint64_t kTimestamp = 16;  // 24 bytes
  static constexpr uint64_t kSource = 40;     // 64-byte slot
  static constexpr uint64_t kMessage = 104;   // 400-byte slot
  static constexpr uint64_t kSize = 504;
};

// Writes one message of the application as a line of "app.log". Answers the
// length it was called with when the line was written, else -1; a refusal
// of the logs store is told on the console once per spell (above). A failed
// clock or key channel call is a fault and travels up to the caller.
int64_t log_write_line(const Memory& m, uint64_t message, uint64_t length);

// The internal steps, on explicit channels (the log key, the logs store).
int64_t log_append_records_and_wipe(const Memory& m, uint64_t key_channel, uint64_t store_channel);
int64_t log_append_records(const Memory& m, uint64_t key_channel, uint64_t store_channel);
int64_t log_append_record(const Memory& m, uint64_t key_channel, uint64_t store_channel,
                          uint64_t record);
uint64_t log_last_line_tag(const Memory& m, uint64_t file_buffer, uint64_t tag_length);
uint64_t log_escaped_length(const Memory& m, uint64_t message, uint64_t length);
uint64_t log_append_escaped(const Memory& m, uint64_t file_buffer, uint64_t message,
                            uint64_t length);
uint64_t format_zero_padded(const Memory& m, uint64_t destination, uint64_t value, uint64_t n);
// Writes the 24-byte UTC timestamp of a ClockTicks reading at destination.
uint64_t log_format_timestamp(const Memory& m, uint64_t destination, uint64_t ticks);

// The start-up check of the log key: 0 when the key can chain the log (a key
// of 1 to 31 characters prints that the log is off, and is 0 as well);
// kExitLogKeyMissing after printing the refusal when the key channel
// delivers no key.
int64_t log_key_check(const Memory& m, uint64_t console_channel, uint64_t key_channel);

}  // namespace vh
