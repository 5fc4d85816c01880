#include "service/trusted/log_service.hpp"

#include <string_view>

#include "core/buffer.hpp"
#include "core/calendar.hpp"
#include "core/hex.hpp"
#include "core/log_chain.hpp"
#include "core/wipe.hpp"
#include "host/api/exit_codes.hpp"
#include "service/layout.hpp"
#include "service/contract/store_request.hpp"
#include "service/text.hpp"

namespace vh {
namespace {

using namespace service_layout;
using std::string_view;

constexpr uint64_t kFileBuffer = kWork.log_file_buffer_record.offset;
constexpr uint64_t kStatus = kWork.log_status.offset;

constexpr string_view kTimestampTemplate = "0000-00-00T00:00:00.000Z";
constexpr uint64_t kTimestampLength = kTimestampTemplate.size();
constexpr string_view kProductSource = "Varnholt";
constexpr string_view kLogFileName = "app.log";
// Timestamp, space, " | ", the space before the tag and the closing LF.
constexpr uint64_t kLineFraming = kTimestampLength + 1 + 3 + 1 + 1;
static_assert(kLineFraming == 30);

// The clock: 100-ns ticks since 1601-01-01; days from 1601 to 1970.
constexpr uint64_t kTicksPerMillisecond = 10'000;
constexpr uint64_t kSecondsPerDay = 86'400;
constexpr uint64_t kDaysFrom1601To1970 = 134'774;

// The capacity given to a stat or write reply.
constexpr uint64_t kStoreSmallReply = kStoreWriteReplyBytes;

static_assert(kWork.log_key.size > kLogKeyCapacity);
static_assert(kWork.log_rotated_name.size >= kLogMaxNameLength + 2);
static_assert(kLogMaxFileRead == kLogFiles.data.size - kWork.log_chain_scratch.size);
static_assert(kLogFiles.store_reply.size >= kStoreReplyHeadBytes + kLogMaxFileRead);
static_assert(kLogFiles.store_request.size >=
              3 * 8 + round_up8(kLogMaxNameLength + 2) + kLogFiles.data.size);
static_assert(kLogRotateAt < kLogFiles.data.size);

// LogControl, the settings of one call.
struct Control {
  static constexpr uint64_t kRecordCount = kWork.log_control.offset;
  static constexpr uint64_t kRotateAt = kWork.log_control.offset + 8;
  static constexpr uint64_t kNameLength = kWork.log_control.offset + 16;
  static constexpr uint64_t kFileName = kWork.log_control.offset + 24;
};
static_assert(Control::kFileName + kLogMaxNameLength <= kWork.log_control.end());

// LogChainState, reset at the start of every call.
struct ChainState {
  static constexpr uint64_t kKeyLength = kWork.log_chain_state.offset;
  static constexpr uint64_t kPreviousTagLength = kWork.log_chain_state.offset + 8;
  static constexpr uint64_t kRestartPending = kWork.log_chain_state.offset + 16;
  static constexpr uint64_t kPreviousTag = kWork.log_chain_state.offset + 24;
};
static_assert(ChainState::kPreviousTag + kLogChainTagLength <= kWork.log_chain_state.end());

// The service's own texts, stored in the phrase area before each call.
enum Phrase : uint64_t {
  kContinuesFrom,
  kLastLineOf,
  kFoundHere,
  kChainLineNow,
  kHmacName,
  kRotatedSuffix,
  kSeparator,
  kPhraseCount
};
constexpr string_view kPhrases[kPhraseCount] = {
    " host ! log chain continues from ",
    " (hmac-sha256), the last line of ",
    "; the file found here did not end on a ",
    " chain line and is now ",
    "hmac-sha256",
    ".1",
    " | ",
};
constexpr uint64_t phrase_offset(uint64_t p) {
  uint64_t at = kWork.log_phrases.offset;
  for (uint64_t i = 0; i < p; ++i) at += kPhrases[i].size();
  return at;
}
static_assert(phrase_offset(kPhraseCount) <= kWork.log_phrases.end());

constexpr string_view kKeyRefusal =
    "This program's log key, the environment variable VARNHOLT_LOG_KEY, is not set, is empty, "
    "is longer than 255 characters or is not ASCII, so it did not start.\r\n";
constexpr string_view kLogOff =
    "The log is off: its key, the environment variable VARNHOLT_LOG_KEY, has fewer than 32 "
    "characters, so no log line is written.\r\n";

// The console's sentence at the first of a spell of writes the logs store
// refused, around the folder's name.
constexpr string_view kGapOpening = "The log could not be written in the folder named ";
constexpr string_view kGapEnd =
    " beside Varnholt. Changes are still saved, but without log lines until a restart; once Varnholt can read "
    "and change that folder, restart it.\n";
static_assert(kGapOpening.size() + sizeof kLogsStoreFolder + kGapEnd.size() <= kWork.log_gap_line.size);

void init_log_phrases(const Memory& m) {
  for (uint64_t p = 0; p < kPhraseCount; ++p)
    m.copy_in(phrase_offset(p), kPhrases[p].data(), kPhrases[p].size());
}

// Appends one stored phrase; the status byte tells whether it fitted.
bool append_phrase(const Memory& m, uint64_t p) {
  buffer_append(m, kFileBuffer, phrase_offset(p), kPhrases[p].size(), kStatus);
  return m.load_u8(kStatus) == 1;
}
bool append(const Memory& m, uint64_t source, uint64_t n) {
  buffer_append(m, kFileBuffer, source, n, kStatus);
  return m.load_u8(kStatus) == 1;
}
bool append_byte(const Memory& m, uint8_t byte) {
  buffer_push_byte(m, kFileBuffer, byte, kStatus);
  return m.load_u8(kStatus) == 1;
}

constexpr bool is_lower_hex_digit(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f');
}
// Control bytes other than TAB, and DEL, are written as \xNN.
constexpr bool log_byte_is_escaped(uint8_t b) { return (b < 0x20 && b != '\t') || b == 0x7F; }
constexpr uint64_t kEscapedByteLength = 4;

uint64_t file_name_length(const Memory& m) { return m.load_u64(Control::kNameLength); }

uint64_t log_rotated_name(const Memory& m, uint64_t destination) {
  uint64_t n = file_name_length(m);
  m.move(destination, Control::kFileName, n);
  m.move(destination + n, phrase_offset(kRotatedSuffix), kPhrases[kRotatedSuffix].size());
  return n + kPhrases[kRotatedSuffix].size();
}

// ---- The store client on the logs store's channel ----

uint64_t store_request_begin(const Memory& m, uint64_t op, uint64_t name, uint64_t name_length) {
  return store_request_write(m, kLogFiles.store_request.offset, op, name, name_length);
}

// The reply; its received count is -1 when either half of the exchange failed.
StoreReply store_request_send(const Memory& m, uint64_t channel, uint64_t request_end,
                              uint64_t reply_capacity) {
  const uint64_t at = kLogFiles.store_request.offset;
  const uint64_t length = request_end - at;
  const uint64_t reply = kLogFiles.store_reply.offset;
  if (m.host_write(channel, at, length) != static_cast<int64_t>(length)) return {m, reply, -1};
  return {m, reply, m.host_read(channel, reply, reply_capacity)};
}

// The file's size; -1 when it is absent, -2 on any other failure.
int64_t store_stat_size(const Memory& m, uint64_t channel, uint64_t name, uint64_t name_length) {
  uint64_t end = store_request_begin(m, kStoreOpStat, name, name_length);
  const StoreReply r = store_request_send(m, channel, end, kStoreSmallReply);
  if (!r.has_head()) return -2;
  if (r.status() == kStoreStatusAbsent) return -1;
  if (r.status() != kStoreStatusOk || r.received() != static_cast<int64_t>(kStoreStatReplyBytes)) return -2;
  uint64_t size = r.payload_word(0);
  return size > static_cast<uint64_t>(INT64_MAX) ? -2 : static_cast<int64_t>(size);
}

int64_t store_read_into_buffer(const Memory& m, uint64_t channel, uint64_t buffer, uint64_t name,
                               uint64_t name_length) {
  int64_t size = store_stat_size(m, channel, name, name_length);
  if (size == -1) return 0;
  if (size < 0) return kLogReadFailed;
  if (static_cast<uint64_t>(size) > kLogMaxFileRead) return kLogFileTooLarge;
  if (size == 0) return 0;
  const uint64_t n = static_cast<uint64_t>(size);
  const uint64_t capacity = kStoreReplyHeadBytes + round_up8(n);
  uint64_t end = store_request_begin(m, kStoreOpRead, name, name_length);
  const StoreReply r = store_request_send(m, channel, end, capacity);
  // A file that changed since the stat gives another length.
  if (r.received() != static_cast<int64_t>(capacity) || r.status() != kStoreStatusOk ||
      r.payload_length() != n)
    return kLogReadFailed;
  ByteBufferView b(m, buffer);
  m.move(b.data(), r.payload(), n);
  b.set_length(n);
  return size;
}

int64_t store_write_buffer(const Memory& m, uint64_t channel, uint64_t buffer, uint64_t name,
                           uint64_t name_length) {
  ByteBufferView b(m, buffer);
  const uint64_t n = b.length();
  uint64_t at = store_request_begin(m, kStoreOpWrite, name, name_length);
  if (at + 8 + round_up8(n) > kLogFiles.store_request.end()) return kLogWriteFailed;
  m.store_u64(at, n);
  m.move(at + 8, b.data(), n);
  m.fill(at + 8 + n, round_up8(n) - n, 0);
  const StoreReply r = store_request_send(m, channel, at + 8 + round_up8(n), kStoreSmallReply);
  if (r.received() != static_cast<int64_t>(kStoreWriteReplyBytes) || r.status() != kStoreStatusOk)
    return kLogWriteFailed;
  return 0;
}

int64_t write_rotated(const Memory& m, uint64_t store_channel) {
  uint64_t n = log_rotated_name(m, kWork.log_rotated_name.offset);
  return store_write_buffer(m, store_channel, kFileBuffer, kWork.log_rotated_name.offset, n);
}

void empty_file_buffer(const Memory& m) { buffer_set_length(m, kFileBuffer, 0); }

// Seals the line from position start and takes its tag as the previous one.
int64_t seal_and_remember(const Memory& m, uint64_t start, uint64_t tag_length,
                          uint64_t key_length) {
  uint64_t tag = log_chain_seal_line(m, kFileBuffer, start, kWork.log_key.offset, key_length,
                                     ChainState::kPreviousTag,
                                     m.load_u64(ChainState::kPreviousTagLength),
                                     kWork.log_chain_scratch.offset, kStatus);
  if (tag == 0 || m.load_u8(kStatus) != 1) return kLogSealRefused;
  m.move(ChainState::kPreviousTag, tag, tag_length);
  m.store_u64(ChainState::kPreviousTagLength, tag_length);
  return 0;
}

int64_t log_write_file_header(const Memory& m, uint64_t timestamp, uint64_t restart,
                              uint64_t tag_length, uint64_t key_length) {
  const uint64_t previous_length = m.load_u64(ChainState::kPreviousTagLength);
  if (previous_length != 0) {
    // A rotation in this call: name the moved file's last tag.
    if (!(append(m, timestamp, kTimestampLength) && append_phrase(m, kContinuesFrom) &&
          append(m, ChainState::kPreviousTag, previous_length) && append_phrase(m, kLastLineOf) &&
          append(m, Control::kFileName, file_name_length(m)) && append_phrase(m, kRotatedSuffix)))
      return kLogSealRefused;
  } else {
    if (log_chain_write_start(m, kFileBuffer, timestamp, kTimestampLength, key_length, kStatus) ==
            0 ||
        m.load_u8(kStatus) != 1)
      return kLogSealRefused;
    if (restart != 0 &&
        !(append_phrase(m, kFoundHere) && append_phrase(m, kHmacName) &&
          append_phrase(m, kChainLineNow) && append(m, Control::kFileName, file_name_length(m)) &&
          append_phrase(m, kRotatedSuffix)))
      return kLogSealRefused;
  }
  return seal_and_remember(m, 0, tag_length, key_length);
}

int64_t log_append_line(const Memory& m, uint64_t key_channel, uint64_t timestamp,
                        uint64_t source, uint64_t source_length, uint64_t message,
                        uint64_t message_length, uint64_t tag_length, uint64_t key_length) {
  int64_t n = m.host_read(key_channel, kWork.log_key.offset, kLogKeyCapacity);
  if (n < 0) raise_fault(FaultCode::kChannelFailed);
  if (static_cast<uint64_t>(n) != key_length) return kLogKeyRefused;
  if (buffer_length(m, kFileBuffer) == 0) {
    uint64_t restart = m.load_u64(ChainState::kRestartPending);
    m.store_u64(ChainState::kRestartPending, 0);
    if (int64_t r = log_write_file_header(m, timestamp, restart, tag_length, key_length); r != 0)
      return r;
  }
  const uint64_t start = buffer_length(m, kFileBuffer);
  if (!(append(m, timestamp, kTimestampLength) && append_byte(m, ' ') &&
        append(m, source, source_length) && append_phrase(m, kSeparator)))
    return kLogSealRefused;
  log_append_escaped(m, kFileBuffer, message, message_length);
  if (m.load_u8(kStatus) != 1) return kLogSealRefused;
  return seal_and_remember(m, start, tag_length, key_length);
}

}  // namespace

uint64_t format_zero_padded(const Memory& m, uint64_t destination, uint64_t value, uint64_t n) {
  uint8_t* out = m.bytes(destination, n);
  for (uint64_t i = n; i > 0; --i) {
    out[i - 1] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
  return 0;
}

uint64_t log_format_timestamp(const Memory& m, uint64_t destination, uint64_t ticks) {
  m.copy_in(destination, kTimestampTemplate.data(), kTimestampLength);
  const uint64_t ms = ticks / kTicksPerMillisecond;
  const uint64_t s = ms / 1'000;
  const uint64_t second_of_day = s % kSecondsPerDay;
  const uint64_t day = s / kSecondsPerDay - kDaysFrom1601To1970;
  civil_from_days(m, static_cast<int64_t>(day), kWork.log_civil_date.offset);
  const uint64_t year = static_cast<uint64_t>(civil_date_year(m, kWork.log_civil_date.offset));
  const uint64_t month = static_cast<uint64_t>(civil_date_month(m, kWork.log_civil_date.offset));
  const uint64_t dom = static_cast<uint64_t>(civil_date_day(m, kWork.log_civil_date.offset));
  format_zero_padded(m, destination, year, 4);
  format_zero_padded(m, destination + 5, month, 2);
  format_zero_padded(m, destination + 8, dom, 2);
  format_zero_padded(m, destination + 11, second_of_day / 3'600, 2);
  format_zero_padded(m, destination + 14, second_of_day % 3'600 / 60, 2);
  format_zero_padded(m, destination + 17, second_of_day % 60, 2);
  format_zero_padded(m, destination + 20, ms % 1'000, 3);
  return kTimestampLength;
}

uint64_t log_escaped_length(const Memory& m, uint64_t message, uint64_t length) {
  const uint8_t* p = m.bytes(message, length);
  uint64_t n = 0;
  for (uint64_t i = 0; i < length; ++i) n += log_byte_is_escaped(p[i]) ? kEscapedByteLength : 1;
  return n;
}

uint64_t log_append_escaped(const Memory& m, uint64_t file_buffer, uint64_t message,
                            uint64_t length) {
  m.store_u8(kStatus, 0);
  const uint64_t need = log_escaped_length(m, message, length);
  ByteBufferView b(m, file_buffer);
  if (need > b.remaining()) return 0;
  const uint8_t* in = m.bytes(message, length);
  uint8_t* out = m.bytes(b.data() + b.length(), need);
  uint64_t o = 0;
  for (uint64_t i = 0; i < length; ++i) {
    const uint8_t c = in[i];
    if (log_byte_is_escaped(c)) {
      out[o++] = '\\';
      out[o++] = 'x';
      out[o++] = hex_digit_char(c >> 4);
      out[o++] = hex_digit_char(c);
    } else {
      out[o++] = c;
    }
  }
  b.set_length(b.length() + need);
  m.store_u8(kStatus, 1);
  return 0;
}

uint64_t log_last_line_tag(const Memory& m, uint64_t file_buffer, uint64_t tag_length) {
  ByteBufferView b(m, file_buffer);
  const uint64_t length = b.length();
  if (length == 0 || tag_length < 2 || tag_length > kLogChainTagLength) return 0;
  const uint8_t* p = m.bytes(b.data(), length);
  if (p[length - 1] != '\n' || length < tag_length + 2) return 0;
  const uint8_t* tag = p + length - 1 - tag_length;
  if (tag[-1] != ' ' || tag[0] != '#' || tag[1] != 'k') return 0;
  for (uint64_t i = 2; i < tag_length; ++i)
    if (!is_lower_hex_digit(tag[i])) return 0;
  m.move(ChainState::kPreviousTag, b.data() + (length - 1 - tag_length), tag_length);
  m.store_u64(ChainState::kPreviousTagLength, tag_length);
  return tag_length;
}

int64_t log_append_record(const Memory& m, uint64_t key_channel, uint64_t store_channel,
                          uint64_t record) {
  const uint64_t source_length = m.load_u64(record + LogRecordField::kSourceLength);
  const uint64_t message_length = m.load_u64(record + LogRecordField::kMessageLength);
  if (source_length < 1 || source_length > kLogMaxSourceLength ||
      message_length > kLogMaxMessageLength)
    return kLogRecordOutOfRange;
  const uint64_t key_length = m.load_u64(ChainState::kKeyLength);
  const uint64_t tag_length = log_chain_tag_length(key_length);
  const uint64_t message = record + LogRecordField::kMessage;
  const uint64_t need =
      source_length + log_escaped_length(m, message, message_length) + kLineFraming + tag_length;

  const uint64_t length = buffer_length(m, kFileBuffer);
  if (length >= 1 && length + need > m.load_u64(Control::kRotateAt)) {
    if (int64_t r = write_rotated(m, store_channel); r != 0) return r;
    empty_file_buffer(m);  // the previous tag still names the moved file's last line
  }

  int64_t r;
  {
    // The key and the scratch are zeroed whatever happens to the line.
    ZeroOnExit wipe_key(m, kWork.log_key.offset, kWork.log_key.size);
    ZeroOnExit wipe_scratch(m, kWork.log_chain_scratch.offset, kWork.log_chain_scratch.size);
    r = log_append_line(m, key_channel, record + LogRecordField::kTimestamp,
                        record + LogRecordField::kSource, source_length, message, message_length,
                        tag_length, key_length);
  }
  if (r != 0) return r;
  return store_write_buffer(m, store_channel, kFileBuffer, Control::kFileName,
                            file_name_length(m));
}

int64_t log_append_records(const Memory& m, uint64_t key_channel, uint64_t store_channel) {
  const uint64_t count = m.load_u64(Control::kRecordCount);
  const uint64_t rotate_at = m.load_u64(Control::kRotateAt);
  const uint64_t name_length = file_name_length(m);
  if (count > kLogMaxRecords || rotate_at < kLogRotateMin || rotate_at > kLogRotateAt ||
      name_length < 1 || name_length > kLogMaxNameLength)
    return kLogControlOutOfRange;

  m.store_u64(ChainState::kKeyLength, 0);
  m.store_u64(ChainState::kPreviousTagLength, 0);
  m.store_u64(ChainState::kRestartPending, 0);

  int64_t n = m.host_read(key_channel, kWork.log_key.offset, kLogKeyCapacity);
  if (n < 0) raise_fault(FaultCode::kChannelFailed);
  secure_zero(m.bytes(kWork.log_key.offset, kWork.log_key.size), kWork.log_key.size);
  if (!log_key_length_ok(static_cast<uint64_t>(n))) return kLogKeyRefused;
  m.store_u64(ChainState::kKeyLength, static_cast<uint64_t>(n));

  const uint64_t tag_length = log_chain_tag_length(static_cast<uint64_t>(n));
  if (log_chain_scratch_size(tag_length, kLogLongestLine) > kWork.log_chain_scratch.size)
    return kLogScratchTooSmall;

  buffer_init_with_capacity(m, kFileBuffer, kLogFiles.data.offset, kLogFiles.data.size);
  if (int64_t r = store_read_into_buffer(m, store_channel, kFileBuffer, Control::kFileName,
                                         name_length);
      r < 0)
    return r;

  if (buffer_length(m, kFileBuffer) >= 1 && log_last_line_tag(m, kFileBuffer, tag_length) == 0) {
    // Not the end of a chain line: keep the file whole as the rotated one and
    // start a new chain that says so.
    if (int64_t r = write_rotated(m, store_channel); r != 0) return r;
    empty_file_buffer(m);
    m.store_u64(ChainState::kRestartPending, 1);
  }

  for (uint64_t i = 0; i < count; ++i)
    if (int64_t r = log_append_record(m, key_channel, store_channel,
                                      kWork.log_records.offset + i * LogRecordField::kSize);
        r != 0)
      return r;
  return static_cast<int64_t>(count);
}

int64_t log_append_records_and_wipe(const Memory& m, uint64_t key_channel,
                                    uint64_t store_channel) {
  // Also on a fault: a key channel that fails may have copied part of the key.
  ZeroOnExit wipe_key(m, kWork.log_key.offset, kWork.log_key.size);
  return log_append_records(m, key_channel, store_channel);
}

namespace {

// The results that say the logs store refused to read or write the file.
bool store_refused(int64_t result) {
  return result == kLogReadFailed || result == kLogWriteFailed || result == kLogFileTooLarge;
}

// A line written ends a spell of refused writes; the first refusal of a
// spell is told on the console (a line the console cannot take is lost, and
// the next refusal tries again).
void tell_a_gap_once(const Memory& m, int64_t appended) {
  const uint64_t told = kWork.log_gap_told.offset;
  if (appended == 1) return m.store_u64(told, 0);
  if (!store_refused(appended) || m.load_u64(told) != 0) return;
  AreaText line(m, kWork.log_gap_line);
  line.text(kGapOpening).text(kLogsStoreFolder).text(kGapEnd);
  if (console_write_span(m, kChannelConsoleOut, line.start(), line.length())) m.store_u64(told, 1);
}

}  // namespace

int64_t log_write_line(const Memory& m, uint64_t message, uint64_t length) {
  const int64_t called_with = static_cast<int64_t>(length);
  const uint8_t* text = m.bytes(message, length);
  uint64_t n = length;
  if (n >= 1 && text[n - 1] == '\n') --n;
  if (n >= 1 && text[n - 1] == '\r') --n;
  if (n > kLogMaxMessageLength) return -1;
  for (uint64_t i = 0; i < n; ++i)
    if (text[i] == '\n') return -1;

  int64_t got = m.host_read(kChannelClock, kWork.log_clock_reading.offset, kWork.log_clock_reading.size);
  if (got < 0) raise_fault(FaultCode::kChannelFailed);
  if (got != static_cast<int64_t>(kWork.log_clock_reading.size)) return -1;

  const uint64_t record = kWork.log_records.offset;
  log_format_timestamp(m, record + LogRecordField::kTimestamp,
                       m.load_u64(kWork.log_clock_reading.offset));
  m.store_u64(record + LogRecordField::kSourceLength, kProductSource.size());
  m.copy_in(record + LogRecordField::kSource, kProductSource.data(), kProductSource.size());
  m.store_u64(record + LogRecordField::kMessageLength, n);
  m.move(record + LogRecordField::kMessage, message, n);

  m.store_u64(Control::kRecordCount, 1);
  m.store_u64(Control::kRotateAt, kLogRotateAt);
  m.store_u64(Control::kNameLength, kLogFileName.size());
  m.copy_in(Control::kFileName, kLogFileName.data(), kLogFileName.size());
  init_log_phrases(m);

  const int64_t appended = log_append_records_and_wipe(m, kChannelLogKey, kChannelLogs);
  tell_a_gap_once(m, appended);
  return appended == 1 ? called_with : -1;
}

int64_t log_key_check(const Memory& m, uint64_t console_channel, uint64_t key_channel) {
  int64_t n;
  {
    ZeroOnExit wipe_key(m, kWork.log_key.offset, kWork.log_key.size);
    n = m.host_read(key_channel, kWork.log_key.offset, kLogKeyCapacity);
  }
  string_view text;
  if (n <= 0)
    text = kKeyRefusal;
  else if (!log_key_length_ok(static_cast<uint64_t>(n)))
    text = kLogOff;
  else
    return 0;
  // The file buffer is bound afresh by every log call, so it can carry the text.
  m.copy_in(kLogFiles.data.offset, text.data(), text.size());
  startup_console_write(m, console_channel, kLogFiles.data.offset, text.size());
  return n <= 0 ? int64_t{kExitLogKeyMissing} : 0;
}

}  // namespace vh
