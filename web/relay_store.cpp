#include "web/relay_store.hpp"

#include "service/contract/service_calls.hpp"

namespace vh::web {
namespace {

// The request {op, name length, name zero-filled to 8} at `at`; answers the
// offset just past it.
uint64_t lay_out_request(const Memory& m, uint64_t at, uint64_t op, std::string_view name) {
  const uint64_t name_at = at + kStoreRequestHeadBytes;
  m.store_u64(at, op);
  m.store_u64(at + 8, name.size());
  m.copy_in(name_at, name.data(), name.size());
  m.fill(name_at + name.size(), round_up8(name.size()) - name.size(), 0);
  return name_at + round_up8(name.size());
}

// Sends the request of `length` bytes at `at` whole and answers the reply's
// status word; a reply without its head is a failed exchange.
uint64_t exchange(const Memory& m, uint64_t at, uint64_t length) {
  relay_outbox_write(m, at, length);
  const uint64_t reply = arena_take(m, kStoreWriteReplyBytes);
  if (relay_outbox_read(m, reply, kStoreWriteReplyBytes) < static_cast<int64_t>(kStoreReplyHeadBytes))
    raise_fault(FaultCode::kChannelFailed);
  return m.load_u64(reply);
}

}  // namespace

bool relay_file_present(const Memory& m, std::string_view name) {
  const uint64_t at = arena_take(m, kStoreRequestHeadBytes + round_up8(name.size()));
  const uint64_t end = lay_out_request(m, at, kStoreOpStat, name);
  const uint64_t status = exchange(m, at, end - at);
  if (status == kStoreStatusAbsent) return false;
  if (status != kStoreStatusOk) raise_fault(FaultCode::kChannelFailed);
  return true;
}

uint64_t relay_file_write(const Memory& m, std::string_view name, Bytes data) {
  const uint64_t length = kStoreRequestHeadBytes + round_up8(name.size()) + 8 + round_up8(data.length);
  const uint64_t at = arena_take(m, length);
  const uint64_t data_at = lay_out_request(m, at, kStoreOpWrite, name) + 8;
  m.store_u64(data_at - 8, data.length);
  m.move(data_at, data.address, data.length);
  m.fill(data_at + data.length, round_up8(data.length) - data.length, 0);
  return exchange(m, at, length);
}

}  // namespace vh::web
