#include "web/relay_store.hpp"

#include "service/contract/service_calls.hpp"
#include "service/contract/store_request.hpp"

namespace vh::web {
namespace {

constexpr uint64_t kDataLengthWord = 8;

// The request [at, at + length) sent whole, and its reply read into a room of
// the arena. The store's refusal of either half is a reply of -1 bytes.
StoreReply exchange(const Memory& m, uint64_t at, uint64_t length) {
  const uint64_t reply = arena_take(m, kStoreWriteReplyBytes);
  if (relay_store_send(m, at, length) < 0) return StoreReply(m, reply, -1);
  return StoreReply(m, reply, relay_store_receive(m, reply, kStoreWriteReplyBytes));
}

}  // namespace

StoreAnswer relay_file_lookup(const Memory& m, std::string_view name) {
  const Bytes copy = arena_copy(m, name);
  const uint64_t at = arena_take(m, kStoreRequestHeadBytes + round_up8(name.size()));
  const uint64_t end = store_request_write(m, at, kStoreOpStat, copy.address, copy.length);
  return lookup_answer(exchange(m, at, end - at));
}

StoreAnswer relay_store_write_file(const Memory& m, std::string_view name, Bytes data) {
  const Bytes copy = arena_copy(m, name);
  const uint64_t length =
      kStoreRequestHeadBytes + round_up8(name.size()) + kDataLengthWord + round_up8(data.length);
  const uint64_t at = arena_take(m, length);
  const uint64_t length_at = store_request_write(m, at, kStoreOpWrite, copy.address, copy.length);
  const uint64_t data_at = length_at + kDataLengthWord;
  m.store_u64(length_at, data.length);
  m.move(data_at, data.address, data.length);
  m.fill(data_at + data.length, round_up8(data.length) - data.length, 0);
  return write_answer(exchange(m, at, length));
}

}  // namespace vh::web
