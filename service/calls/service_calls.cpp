#include "service/contract/service_calls.hpp"

#include "core/buffer.hpp"
#include "core/hex.hpp"
#include "core/wipe.hpp"
#include "host/api/memory_map.hpp"
#include "service/contract/places.hpp"
#include "service/trusted/crypto_service.hpp"
#include "service/trusted/db_bridge.hpp"
#include "service/trusted/log_service.hpp"

namespace vh {
namespace {

using contract::kServiceCalls;

// The service names its own area to the bridge and the crypto service.
constexpr uint64_t kArea = memory_map::kRegions.service_area.offset;

// A CryptoReply: status and length words, then the payload.
constexpr uint64_t kReplyLengthWord = kServiceCalls.crypto_reply.offset + 8;
constexpr uint64_t kReplyPayload = kServiceCalls.crypto_reply.offset + kCryptoReplyHeadBytes;
constexpr uint64_t kTokenBytes = 32;
constexpr uint64_t kTokenHexLength = 2 * kTokenBytes;

}  // namespace

int64_t db_read_send(const Memory& m, uint64_t request, uint64_t length) {
  return db_exec_or_abort(m, kChannelDatabaseRead, request, length, kCatalogRead, kArea);
}
int64_t db_read_receive(const Memory& m, uint64_t dest, uint64_t capacity) {
  return db_read_result_or_abort(m, kChannelDatabaseRead, dest, capacity, kCatalogRead, kArea);
}
int64_t db_write_send(const Memory& m, uint64_t request, uint64_t length) {
  return db_exec_or_abort(m, kChannelDatabaseWrite, request, length, kCatalogWrite, kArea);
}
int64_t db_write_receive(const Memory& m, uint64_t dest, uint64_t capacity) {
  return db_read_result_or_abort(m, kChannelDatabaseWrite, dest, capacity, kCatalogWrite, kArea);
}

int64_t uploads_write(const Memory& m, uint64_t request, uint64_t length) {
  return m.host_write(kChannelUploads, request, length);
}
int64_t uploads_read(const Memory& m, uint64_t dest, uint64_t capacity) {
  return m.host_read(kChannelUploads, dest, capacity);
}

int64_t relay_store_send(const Memory& m, uint64_t request, uint64_t length) {
  return m.host_write(kChannelRelayOutbox, request, length);
}
int64_t relay_store_receive(const Memory& m, uint64_t dest, uint64_t capacity) {
  return m.host_read(kChannelRelayOutbox, dest, capacity);
}

int64_t console_line(const Memory& m, uint64_t text, uint64_t length) {
  return m.host_write(kChannelConsoleOut, text, length);
}

int64_t crypto_send(const Memory& m, uint64_t source, int64_t count) {
  return crypto_request_or_abort(m, source, count, kArea);
}
int64_t crypto_receive(const Memory& m, uint64_t dest, uint64_t capacity) {
  return crypto_response_or_abort(m, dest, capacity, kArea);
}

int64_t crypto_call(const Memory& m, uint64_t request_length) {
  crypto_send(m, kServiceCalls.crypto_request.offset, static_cast<int64_t>(request_length));
  return crypto_receive(m, kServiceCalls.crypto_reply.offset, kServiceCalls.crypto_reply.size);
}

int64_t new_random_token(const Memory& m, uint64_t dest) {
  m.store_u64(kServiceCalls.crypto_request.offset, kCryptoRandomBytes);
  m.store_u64(kServiceCalls.crypto_request.offset + 8, kTokenBytes);
  // The token's bytes (a session's, say) stay only in its hex text at dest.
  ZeroOnExit reply_wipe(m, kReplyPayload, kTokenBytes);
  crypto_call(m, kRandomRequestBytes);
  hex_encode_lower(m, kReplyPayload, kTokenBytes, dest, kTokenHexLength,
                   kServiceCalls.scratch_status.offset);
  return kTokenHexLength;
}

int64_t hash_password(const Memory& m, uint64_t password, uint64_t password_length,
                      uint64_t dest) {
  const uint64_t n = write_password_request(m, kServiceCalls.crypto_request.offset, kServiceCalls.crypto_request.size,
                                            kCryptoHashPassword, password, password_length, 0, 0);
  // The password leaves the request area on every way out, a fault included.
  ZeroOnExit request_wipe(m, kServiceCalls.crypto_request.offset, n);
  // And its hash leaves the reply area once it is at dest.
  ZeroOnExit reply_wipe(m, kReplyPayload, kServiceCalls.crypto_reply.size - kCryptoReplyHeadBytes);
  crypto_call(m, n);
  const uint64_t length = m.load_u64(kReplyLengthWord);
  m.move(dest, kReplyPayload, length);
  return static_cast<int64_t>(length);
}

int64_t verify_password(const Memory& m, uint64_t password, uint64_t password_length,
                        uint64_t stored, uint64_t stored_length) {
  const uint64_t n =
      write_password_request(m, kServiceCalls.crypto_request.offset, kServiceCalls.crypto_request.size,
                             kCryptoCheckPassword, password, password_length, stored, stored_length);
  ZeroOnExit request_wipe(m, kServiceCalls.crypto_request.offset, n);
  crypto_call(m, n);
  // The second payload word, whether the hash wants renewing, is not used.
  return m.load_i64(kReplyPayload);
}

int64_t log_service_write(const Memory& m, uint64_t message, uint64_t length) {
  return log_write_line(m, message, length);
}

int64_t log_event(const Memory& m, uint64_t text, uint64_t length, int64_t number) {
  constexpr uint64_t kDecimal = 10;
  const uint64_t buf = kServiceCalls.scratch_buffer.offset;
  buffer_init_with_capacity(m, buf, kServiceCalls.scratch_area.offset, kServiceCalls.scratch_area.size);
  // Each append is all or nothing: a line too long for the buffer loses the
  // text or the number whole.
  buffer_append(m, buf, text, length, kServiceCalls.scratch_status.offset);
  if (number >= 0) buffer_append_int(m, buf, number, kDecimal, kServiceCalls.scratch_status.offset);
  const uint64_t built = buffer_length(m, buf);
  log_service_write(m, buffer_data(m, buf), built);
  return static_cast<int64_t>(built);
}

}  // namespace vh
