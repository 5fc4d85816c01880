#include "service/service_calls.hpp"

#include "host/api/memory_map.hpp"
#include "service/db_bridge.hpp"

namespace vh {
namespace {

// The service host names its own area to the bridge and the crypto service.
constexpr uint64_t kArea = memory_map::kServiceArea.offset;

int64_t or_channel_fault(int64_t n) {
  if (n < 0) raise_fault(FaultCode::kChannelFailed);
  return n;
}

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
  return or_channel_fault(m.host_write(kChannelUploads, request, length));
}
int64_t uploads_read(const Memory& m, uint64_t dest, uint64_t capacity) {
  return or_channel_fault(m.host_read(kChannelUploads, dest, capacity));
}

}  // namespace vh
