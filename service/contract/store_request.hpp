// The file stores' records (host/api/store_records.hpp) over the working
// memory, for the service's own stores and the application's uploads client
// alike: laying out a request and reading a reply.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "core/word_record.hpp"
#include "host/api/store_records.hpp"

namespace vh {

// Lays out the request {op, name length, name zero-filled to 8} at `at`, the
// name's bytes taken from `name`; answers the offset just past it, where a
// write request's payload follows.
inline uint64_t store_request_write(const Memory& m, uint64_t at, uint64_t op, uint64_t name,
                                    uint64_t name_length) {
  const uint64_t name_at = at + kStoreRequestHeadBytes;
  m.store_u64(at, op);
  m.store_u64(at + 8, name_length);
  m.move(name_at, name, name_length);
  m.fill(name_at + name_length, round_up8(name_length) - name_length, 0);
  return name_at + round_up8(name_length);
}

enum class StoreReplyWord : uint64_t { kStatus, kPayloadLength, kCount };

// A StoreReply at `at` of which the channel answered `received` bytes (its
// read's answer; negative for a failed call). Its head is read only when the
// channel delivered one.
class StoreReply {
 public:
  StoreReply(const Memory& m, uint64_t at, int64_t received) : m_(m), at_(at), received_(received) {}

  // The channel delivered at least the two head words.
  bool has_head() const { return received_ >= static_cast<int64_t>(kStoreReplyHeadBytes); }
  uint64_t status() const { return head().word(StoreReplyWord::kStatus); }
  uint64_t payload_length() const { return head().word(StoreReplyWord::kPayloadLength); }
  // The payload's bytes, and its first words.
  uint64_t payload() const { return at_ + kStoreReplyHeadBytes; }
  uint64_t payload_word(uint64_t i) const { return m_.load_u64(payload() + 8 * i); }
  // The bytes the channel delivered after the head.
  uint64_t received_payload() const {
    return has_head() ? static_cast<uint64_t>(received_) - kStoreReplyHeadBytes : 0;
  }
  int64_t received() const { return received_; }

 private:
  WordRecord<StoreReplyWord> head() const { return WordRecord<StoreReplyWord>(m_, at_); }

  const Memory& m_;
  uint64_t at_;
  int64_t received_;
};

}  // namespace vh
