// The application's places in its part of the working memory, laid out once
// around the places that the service calls keep there, and the limits that
// size them.
//
// The application's area lies above every answer span the service hands out
// (an answer span ends 64 bytes below it) and below the log's and the
// trusted services' regions, and the builder keeps each place inside it and
// clear of every other, the service calls' places included: a layout that
// breaks that does not compile.
#pragma once

#include <cstdint>

#include "service/contract/places.hpp"
#include "service/contract/service_calls.hpp"

namespace vh::web_layout {

using memory_map::kRegions;

// ---- Limits that size the places below --------------------------------------

// The request's HttpMessage holds this many header fields; one more is a
// head that does not parse.
inline constexpr uint64_t kHeaderSlots = 48;
// The Cookie header is read into at most this many pairs; more is no cookies.
inline constexpr uint64_t kCookiePairs = 24;
// A session or CSRF token, and a SHA-256 digest, as lower-case hex.
inline constexpr uint64_t kTokenHexBytes = 64;
// One Set-Cookie value is built here before it becomes a header line.
inline constexpr uint64_t kCookieTextBytes = 400;
// A name handed to the core routines (a header, cookie or field name, or a
// fixed attribute value) is copied here first; longer is a fault.
inline constexpr uint64_t kNameTextBytes = 256;
// The query kit's one QueryRequest.
inline constexpr uint64_t kQueryRequestBytes = 65'536;
// The one QueryResult: as large as any result the host can give. The host
// answers at most kQueryResultBytesMax bytes, head included, and the bridge
// never makes a result larger than the host's reply (it copies plain cells as
// they came and an opened value is always shorter than its sealed text).
inline constexpr uint64_t kQueryResultBytes = kQueryResultBytesMax;
// The form stash: twelve text slots of the short readers' size, eight
// integers, and two long slots of the long readers' size.
inline constexpr uint64_t kStashTextSlots = 12;
inline constexpr uint64_t kStashTextBytes = 512;
inline constexpr uint64_t kStashIntSlots = 8;
inline constexpr uint64_t kStashLongSlots = 2;
inline constexpr uint64_t kStashLongBytes = 4'096;
// Every field value, every escaped constant and every logged text of one
// request is taken from this arena, which starts empty at every request.
inline constexpr uint64_t kArenaBytes = 1'048'576;
// The answer span's last bytes hold the header lines; the page body the rest.
inline constexpr uint64_t kHeaderLineBytes = 2'048;
// The largest file one upload keeps: the uploads store's own limit per file.
// The largest request body leaves 64 KiB beside it for the form's other parts.
inline constexpr uint64_t kUploadFileBytesMax = kUploadsStoreFileBytesMax;
static_assert(memory_map::kMaxBodyBytes == kUploadFileBytesMax + 65'536);
// The uploads client's transfer area holds a write request with its whole
// file (its head words and the longest name the store takes before it), or
// the reply of a read with its whole file; its small areas hold a read or
// delete request (a name of up to 2 KiB) and the reply of a write or a delete.
inline constexpr uint64_t kUploadTransferBytes =
    kStoreRequestHeadBytes + kStoreNameMax + 8 + kUploadFileBytesMax;
inline constexpr uint64_t kUploadRequestBytes = 2'048;
inline constexpr uint64_t kUploadReplyBytes = 512;

// ---- The places --------------------------------------------------------------

struct ApplicationArea {
  Layout layout{kRegions.application_area};
  // The framework's record of the current request (web/request_state.hpp).
  Region request_state = layout.take(512);
  // The request's HttpMessage and the ByteSpan the parser writes the method
  // and the target into.
  Region request_message = layout.take(8 * (16 + 4 * kHeaderSlots));
  Region request_line_span = layout.take(16);
  // The Cookie header's pairs, four words each.
  Region cookie_pairs = layout.take(32 * kCookiePairs);
  // The CsrfToken of this request, a new SessionToken, and the last SHA-256
  // hex text (the session lookup, insert and delete bind it).
  Region csrf_token = layout.take(kTokenHexBytes);
  Region session_token = layout.take(kTokenHexBytes);
  Region session_hash_text = layout.take(kTokenHexBytes);
  // SHA-256's work area and digest for that hex text.
  Region sha256_work = layout.take(288);
  Region sha256_digest = layout.take(32);
  Region cookie_text = layout.take(kCookieTextBytes);
  Region name_text = layout.take(kNameTextBytes);
  // Kept by the service calls (service/contract/places.hpp): the crypto
  // request and reply, and the request state's scratch buffer, its status
  // byte and its 400-byte area, which log_event re-binds.
  Region service_calls = layout.take_at(contract::kServiceCalls.all);
  // The query kit's one QueryRequest area and the application's one result
  // buffer: every statement's QueryResult lands here and overwrites the last.
  Region query_request = layout.take(kQueryRequestBytes, 65'536);
  Region query_result = layout.take(kQueryResultBytes, 65'536);
  // The form stash: the text slots, their lengths, the integer slots and the
  // two long slots (their lengths are words of the request state).
  Region stash_texts = layout.take(kStashTextSlots * kStashTextBytes);
  Region stash_text_lengths = layout.take(8 * kStashTextSlots);
  Region stash_ints = layout.take(8 * kStashIntSlots);
  Region stash_longs = layout.take(kStashLongSlots * kStashLongBytes);
  // The request's scratch arena.
  Region arena = layout.take(kArenaBytes, 4'096);
  // The uploads client's areas (web/uploads.hpp).
  Region upload_request = layout.take(kUploadRequestBytes);
  Region upload_reply = layout.take(kUploadReplyBytes);
  Region upload_transfer = layout.take(kUploadTransferBytes);
};
inline constexpr ApplicationArea kApplication{};

// The answer span of any request ends before the application's area begins,
// and the log's and the trusted services' regions begin after it.
static_assert(kRegions.application_area.offset >= kRegions.large_request_buffer.end());
static_assert(kRegions.application_area.end() <= kRegions.log_file_block.offset);
// The scratch buffer is the service calls' own, not a copy.
static_assert(kApplication.service_calls.contains(contract::kServiceCalls.scratch_area));

}  // namespace vh::web_layout
