/*
 * Gives the application fixed service calls that choose the channel, catalog and the service
 * host's own area themselves. The database pairs go through the bridge's abort-on-failure helpers,
 * each on the read or write channel with its matching catalog. The uploads calls pass the host's
 * channel count straight through. log_event builds one line in the request scratch buffer and
 * hands it to log_service_write.
 */
#include "service/service_calls.hpp"

#include "core/buffer.hpp"
#include "host/api/memory_map.hpp"
#include "service/db_bridge.hpp"
#include "service/log_service.hpp"

namespace vh {
namespace {

// The service host names its own area to the bridge and the crypto service.
constexpr uint64_t kArea = memory_map::kServiceArea.offset;

// Any negative count becomes fault 3, not only -1; zero and positive counts are answered
// unchanged.
int64_t or_channel_fault(int64_t n) {
  if (n < 0) raise_fault(FaultCode::kChannelFailed);
  return n;
}

}  // namespace

using memory_map::kRequestScratchArea;
using memory_map::kRequestScratchBuffer;
using memory_map::kRequestStatusByte;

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
  return or_channel_fault(m.host_write(kChannelUploads, request, length));
}
int64_t uploads_read(const Memory& m, uint64_t dest, uint64_t capacity) {
  return or_channel_fault(m.host_read(kChannelUploads, dest, capacity));
}

int64_t log_service_write(const Memory& m, uint64_t message, uint64_t length) {
  return log_write_line(m, message, length);
}

int64_t log_event(const Memory& m, uint64_t text, uint64_t length, int64_t number) {
  constexpr uint64_t kDecimal = 10;
  const uint64_t buf = kRequestScratchBuffer.offset;
  // The scratch buffer is bound afresh on every call, so each event line starts empty whatever an
  // earlier call left there.
  buffer_init_with_capacity(m, buf, kRequestScratchArea.offset, kRequestScratchArea.size);
  // Each append is all or nothing: a line too long for the buffer loses the
  // text or the number whole.
  buffer_append(m, buf, text, length, kRequestStatusByte.offset);
  // For log_event(text, 5, -1) only the five text bytes are logged and 5 is answered.
  if (number >= 0) buffer_append_int(m, buf, number, kDecimal, kRequestStatusByte.offset);
  const uint64_t built = buffer_length(m, buf);
  log_service_write(m, buffer_data(m, buf), built);
  // This is the length built, even when the log service refused the line.
  return static_cast<int64_t>(built);
}

}  // namespace vh
