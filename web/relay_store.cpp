#include "web/relay_store.hpp"

#include "service/contract/service_calls.hpp"
#include "service/contract/store_request.hpp"

namespace vh::web {
namespace {

constexpr uint64_t kDataLengthWord = 8;

// How the reply of a request is received: every refusal a fault, or, for a
// write, a refusal answered as -1.
using Receive = int64_t (*)(const Memory& m, uint64_t dest, uint64_t capacity);

// The request [at, at + length) sent whole, and its reply read into a room of
// the arena. A refusal comes back as a reply of a negative length; a reply
// without its head is a store that broke the channel's rules, a fault.
StoreReply exchange(const Memory& m, uint64_t at, uint64_t length, Receive receive) {
  relay_store_send(m, at, length);
  const uint64_t reply = arena_take(m, kStoreWriteReplyBytes);
  const StoreReply r(m, reply, receive(m, reply, kStoreWriteReplyBytes));
  if (r.received() >= 0 && !r.has_head()) raise_fault(FaultCode::kChannelFailed);
  return r;
}

}  // namespace

bool relay_file_present(const Memory& m, std::string_view name) {
  const Bytes copy = arena_copy(m, name);
  const uint64_t at = arena_take(m, kStoreRequestHeadBytes + round_up8(name.size()));
  const uint64_t end = store_request_write(m, at, kStoreOpStat, copy.address, copy.length);
  const uint64_t status = exchange(m, at, end - at, &relay_store_receive).status();
  if (status == kStoreStatusAbsent) return false;
  if (status != kStoreStatusOk) raise_fault(FaultCode::kChannelFailed);
  return true;
}

bool relay_store_write_file(const Memory& m, std::string_view name, Bytes data) {
  const Bytes copy = arena_copy(m, name);
  const uint64_t length =
      kStoreRequestHeadBytes + round_up8(name.size()) + kDataLengthWord + round_up8(data.length);
  const uint64_t at = arena_take(m, length);
  const uint64_t length_at = store_request_write(m, at, kStoreOpWrite, copy.address, copy.length);
  const uint64_t data_at = length_at + kDataLengthWord;
  m.store_u64(length_at, data.length);
  m.move(data_at, data.address, data.length);
  m.fill(data_at + data.length, round_up8(data.length) - data.length, 0);
  // The store refuses a write past its quota or its file count, which the
  // relay's own files may reach: an answer, not a fault.
  const StoreReply r = exchange(m, at, length, &relay_store_receive_write);
  return r.received() >= 0 && r.status() == kStoreStatusOk;
}

}  // namespace vh::web
