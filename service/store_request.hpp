// The file stores' request and reply forms as the service writes and
// reads them: a request is {op, name length, name zero-filled to 8}; a reply
// is {status, payload length, payload}.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

inline constexpr uint64_t kStoreOpWrite = 0;
inline constexpr uint64_t kStoreOpRead = 1;
inline constexpr uint64_t kStoreOpStat = 4;
inline constexpr uint64_t kStoreStatusOk = 0;
inline constexpr uint64_t kStoreStatusAbsent = 1;
// The request's two words before the name, and the reply's before the payload.
inline constexpr uint64_t kStoreRequestHeadBytes = 16;
inline constexpr int64_t kStoreReplyHeadBytes = 16;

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

}  // namespace vh
