// The service's places in the working memory, each laid out once by the
// builder of host/api/layout.hpp inside a top-level region the service owns:
// its constants in the built-in image, its work area, the grant check's
// scratch in the large-request buffer, the log's file block, and the service
// area with the crypto window. The places the service keeps inside the
// application's part of the memory are in service/contract/places.hpp.
#pragma once

#include <cstdint>

#include "core/cron.hpp"
#include "host/api/layout.hpp"
#include "host/api/memory_map.hpp"
#include "service/trusted/log_service.hpp"

namespace vh::service_layout {

using memory_map::kRegions;

// ---- Limits that size the places below -------------------------------------

// The schedule set holds one ScheduleEntry {name length, cron length, 48-byte
// name, 64-byte cron text} and one parsed CronSchedule per entry.
inline constexpr uint64_t kScheduleCapacity = 1;
inline constexpr uint64_t kScheduleEntrySize = 8 + 8 + 48 + 64;
// The per-client token buckets: 128 entries of eight words.
inline constexpr uint64_t kRateLimitEntryCount = 128;
inline constexpr uint64_t kRateLimitEntrySize = 64;
// An IPv6 text whose dotted IPv4 tail is rewritten as two hex groups: at most
// 40 bytes of prefix and 9 of "HHHH:HHHH".
inline constexpr uint64_t kIpv6RewritePrefixMax = 40;
// The six encrypted columns: {table-name length, column-name length, table
// name, column name} each.
inline constexpr uint64_t kEncryptedColumnCount = 6;
inline constexpr uint64_t kEncryptedColumnEntrySize = 8 + 8 + 64 + 64;
// The QueryCryptoMap: per catalog and statement index below 4,096,
// {p, c, 8 pairs of {position, column}}.
inline constexpr uint64_t kCryptoMapStatements = 4'096;
inline constexpr uint64_t kCryptoMapPairs = 8;
inline constexpr uint64_t kCryptoMapEntrySize = 8 + 8 + kCryptoMapPairs * 16;
// One DbSlot per catalog (0 read, 1 write): {failed, statement index}.
inline constexpr uint64_t kDbSlotSize = 16;

// ---- The service's constants, at the end of the built-in image --------------

struct Constants {
  Layout layout{kRegions.service_constants};
  // The grant file's name as a name record (length word, then the name
  // zero-filled to 8) and the SHA-256 of the grant file the program was built
  // with, at the end of the constants, apart from everything else there.
  Region grant_name_record = layout.take_at(kRegions.service_constants.end() - 64, 32);
  Region grant_digest = layout.take(32);
};
inline constexpr Constants kConstants{};

// ---- The work area: buffers of the main loop and the services it runs --------

struct WorkArea {
  Layout layout{kRegions.work_area};

  // The main loop's state for the life of the process and one intake's
  // results: sixteen words (service/loop/loop_state.hpp).
  Region loop_state = layout.take(128);
  // One text at a time: the address line, the posture text, an intake refusal
  // text, a 429 body or a refusal reason.
  Region message = layout.take(4'096);
  // The one extra header line of a response the service builds itself.
  Region own_line = layout.take(4'096);
  // What send_response sends: eight words.
  Region response_descriptor = layout.take(64);
  // The response's HttpMessage with 48 header slots.
  Region response_message = layout.take(2'048);
  // The fixed names and values of a response head: Content-Type,
  // Content-Length and its digits, Connection, the reason phrase.
  Region response_fields = layout.take(256);
  // The response head is written here before it is sent.
  Region response_head = layout.take(32'768);
  // The number writers' scratch: 24 digit bytes and the ok byte.
  Region decimal_scratch = layout.take(32);
  // Where trim_span leaves its result.
  Region trimmed_span = layout.take(16);
  // What a client still sends after a refusal is read here and discarded.
  Region drain_scratch = layout.take(65'536);

  // The scheduler: the schedule set (a count word and the entries), the
  // parsed crons, the tick state (started, the minute of the last tick), one
  // look-up's FireTime, its status byte, one clock reading, the two texts of
  // the start line ("schedule " and " started" LF) and the start line itself.
  Region schedule_set = layout.take(8 + kScheduleCapacity * kScheduleEntrySize);
  Region schedule_crons = layout.take(kScheduleCapacity * kCronScheduleRecordSize);
  Region scheduler_tick = layout.take(16);
  Region scheduler_fire_time = layout.take(16);
  Region scheduler_status = layout.take(8);
  Region scheduler_clock = layout.take(8);
  Region scheduler_lead_text = layout.take(16);
  Region scheduler_tail_text = layout.take(16);
  Region scheduler_line = layout.take(128);

  // The log service. LogControl: record count, rotation threshold, name
  // length, the 64-byte name. LogChainState: key length, previous tag length,
  // restart flag, the tag.
  Region log_control = layout.take(96);
  Region log_chain_state = layout.take(64);
  // The log key, read with a capacity of 255 and zeroed after every use.
  Region log_key = layout.take(256);
  // The chain tag's scratch, zeroed after every line.
  Region log_chain_scratch = layout.take(8'192);
  // The ByteBuffer record over the file's bytes (kLogFiles.data).
  Region log_file_buffer_record = layout.take(32);
  // The service's own phrase texts and the rotated file's name.
  Region log_phrases = layout.take(512);
  Region log_rotated_name = layout.take(72);
  // The clock reading, the CivilDate of the timestamp and the appends' status byte.
  Region log_clock_reading = layout.take(8);
  Region log_civil_date = layout.take(24);
  Region log_status = layout.take(8);
  Region log_records = layout.take(kLogMaxRecords * LogRecordField::kSize);
  // Whether the console has been told of the log writes the logs store
  // refused since the last line written (0 at start, as all of this area),
  // and the console's sentence of such a spell.
  Region log_gap_told = layout.take(8);
  Region log_gap_line = layout.take(256);

  // Client identification: the token buckets and the use counter beside them
  // (they last for the process), the current request's ClientKey {key_hi,
  // key_lo, loopback}, the chosen X-Forwarded-For element as a ByteSpan, the
  // groups read from one side of an IPv6 text and the assembled address, and
  // the rewritten IPv6 text.
  Region rate_limit_table = layout.take(kRateLimitEntryCount * kRateLimitEntrySize);
  Region rate_limit_use_counter = layout.take(8);
  Region client_key = layout.take(24);
  Region forwarded_element = layout.take(16);
  Region ipv6_group_slots = layout.take(8 * 8);
  Region ipv6_address_slots = layout.take(8 * 8);
  Region ipv6_rewrite = layout.take(56);

  // The accepted grants: a count word, then each grant's length and bytes.
  Region grant_list = layout.take(16'384);

  // The static responder's decoded name, content type text (at most 39
  // bytes, then its known flag), store request and response head, and the
  // static store's reply: a file is served only when its whole reply fits.
  Region static_decoded_name = layout.take(400);
  Region static_content_type = layout.take(48);
  Region static_store_request = layout.take(144);
  Region static_response_head = layout.take(1'024);
  Region static_reply = layout.take(600'000);
};
inline constexpr WorkArea kWork{};
static_assert(kIpv6RewritePrefixMax + 9 <= kWork.ipv6_rewrite.size);

// ---- The grant check's scratch, at the start of the large-request buffer -----
// The grant check runs once, first in the start-up, before any request
// exists; nothing is gathered in the large-request buffer until then, so the
// check's transient buffers lie there and are simply left behind.

struct GrantScratch {
  Layout layout{kRegions.large_request_buffer};
  Region reply = layout.take(65'536);
  Region store_request = layout.take(16 + 128);
  Region computed_digest = layout.take(32);
  Region sha_work = layout.take(288);
  Region heap_descriptor = layout.take(16);
  Region json_parser = layout.take(88);
  Region status = layout.take(8);
  // The member key looked up.
  Region key_text = layout.take(8);
  Region heap = layout.take(200'000);
};
inline constexpr GrantScratch kGrantScratch{};

// ---- The log's file block ------------------------------------------------------

struct LogFiles {
  Layout layout{kRegions.log_file_block};
  // The whole of "app.log" while a call works on it.
  Region data = layout.take(200'000);
  // One StoreRequest: a whole-file write with its name and words.
  Region store_request = layout.take(220'000);
  // One StoreReply: the two words and the largest file the service reads.
  Region store_reply = layout.take(16 + 191'808);
};
inline constexpr LogFiles kLogFiles{};

// ---- The service area: the trusted services' buffers ----------------------------

inline constexpr uint64_t kCryptoWindowSize = 131'072;

struct TrustedArea {
  Layout layout{kRegions.service_area};
  // The crypto routines' working area, handed to them as a memory of its own.
  Region crypto_window = layout.take(kCryptoWindowSize);
  Region db_slots = layout.take(2 * kDbSlotSize);
  // The crypto service's request length, response length and state.
  Region crypto_state = layout.take(3 * 8);
  // Maximum plaintext parameter, then maximum plaintext cell.
  Region plaintext_limits = layout.take(2 * 8);
  Region encrypted_columns = layout.take(kEncryptedColumnCount * kEncryptedColumnEntrySize);
  Region crypto_map = layout.take(2 * kCryptoMapStatements * kCryptoMapEntrySize);
  // The rewritten QueryRequest of the current statement, and the QueryResult
  // as the channel answered it; both catalogs share them.
  Region db_exec = layout.take(1'048'576, 4'096);
  Region db_reply = layout.take(1'048'576, 4'096);
  // The crypto service's pending request and waiting reply (4,200 bytes
  // cleared each).
  Region crypto_request = layout.take(4'200);
  Region crypto_response = layout.take(4'200);
};
inline constexpr TrustedArea kTrustedArea{};
static_assert(kTrustedArea.crypto_window.offset == 68'009'984);

// ---- The crypto window's fields, as offsets from the window's start ------------

struct CryptoWindow {
  Layout layout{Region{0, kCryptoWindowSize}};
  uint64_t operation = layout.take(8).offset;
  uint64_t password_length = layout.take(8).offset;
  uint64_t iterations = layout.take(8).offset;
  uint64_t table_name_length = layout.take(8).offset;
  uint64_t column_name_length = layout.take(8).offset;
  uint64_t input_length = layout.take(8).offset;
  uint64_t stored_hash_length = layout.take(8).offset;
  uint64_t status_byte = layout.take(8).offset;
  uint64_t match = layout.take(8).offset;
  uint64_t needs_rehash = layout.take(8).offset;
  Region password = layout.take(1'024);
  Region table_name = layout.take(64);
  Region column_name = layout.take(64);
  Region stored_hash = layout.take(256);
  Region column_input = layout.take(4'200);
  Region output = layout.take(6'100);
  Region worker_scratch = layout.take(4'200);
  Region key_text = layout.take(255);
  Region key = layout.take(32);
  Region nonce = layout.take(12);
  Region additional_data = layout.take(151);
  Region sealed_block = layout.take(4'200);
  // The three fixed texts, rewritten before every use of the worker: the
  // password-hash prefix, the stored-value prefix and the additional-data label.
  Region fixed_texts = layout.take(15 + 3 + 22);
  Layout text_layout{fixed_texts};
  Region hash_prefix_text = text_layout.take(15, 1);
  Region sealed_prefix_text = text_layout.take(3, 1);
  Region aad_label_text = text_layout.take(22, 1);
  // The worker's own areas: the salt, the derived or decoded stored hash, the
  // hash recomputed for a check, and the canonical re-encoding of a segment.
  Region salt = layout.take(64);
  Region hash = layout.take(64);
  Region recomputed_hash = layout.take(64);
  Region reencoding = layout.take(200);

  // What the crypto service clears after a password request: every length
  // word, the password, the names and the stored hash, and the head of the output.
  static constexpr uint64_t kRequestFieldsWipeBytes = 2'000;
  static constexpr uint64_t kOutputHeadWipeBytes = 200;
  // What the bridge clears after a sealed or opened value, and after a
  // refusal: the input and the output behind it, and the table and column names.
  static constexpr uint64_t kInputWipeBytes = 4'300;
  static constexpr uint64_t kOutputWipeBytes = 6'100;
  static constexpr uint64_t kNamesWipeBytes = 240;
};
inline constexpr CryptoWindow kWindow{};

// The wipes stay inside the window and cover what they are meant to.
static_assert(kWindow.column_input.offset + kWindow.kInputWipeBytes <= kCryptoWindowSize &&
              kWindow.kInputWipeBytes >= kWindow.column_input.size);
static_assert(kWindow.table_name.offset + kWindow.kNamesWipeBytes <= kWindow.column_input.offset &&
              kWindow.kNamesWipeBytes >= kWindow.table_name.size + kWindow.column_name.size);
static_assert(kWindow.output.size == kWindow.kOutputWipeBytes);
static_assert(kWindow.aad_label_text.end() == kWindow.fixed_texts.end());
static_assert(kWindow.stored_hash.end() <= kWindow.kRequestFieldsWipeBytes &&
              kWindow.kRequestFieldsWipeBytes <= kCryptoWindowSize);
static_assert(kWindow.kOutputHeadWipeBytes <= kWindow.output.size);
// A stored value too long for the column input runs on into the output.
static_assert(kWindow.output.offset == kWindow.column_input.end());

}  // namespace vh::service_layout
