// The file stores' request and reply forms as the service host writes and
// reads them: a request is {op, name length, name zero-filled to 8}; a reply
// is {status, payload length, payload}.
#pragma once

#include <cstdint>

namespace vh {

inline constexpr uint64_t kStoreOpRead = 1;
inline constexpr uint64_t kStoreOpStat = 4;
inline constexpr uint64_t kStoreStatusOk = 0;
inline constexpr uint64_t kStoreStatusAbsent = 1;
// The request's two words before the name, and the reply's before the payload.
inline constexpr uint64_t kStoreRequestHeadBytes = 16;
inline constexpr int64_t kStoreReplyHeadBytes = 16;

}  // namespace vh
