// The records of random bytes and of the crypto service, as both sides read
// and write them. Every word is a little-endian u64; every byte field is
// zero-filled to a multiple of 8 and its length word does not count the fill.
//
// RandomRequest {0, n} with 1 <= n <= 4,096, and RandomReply {0, n, n random
// bytes}: the forms of the random-request channel (7), which the crypto
// service's random-bytes request uses as well.
//
// A CryptoRequest, appended to the crypto service in one or more sends:
//   {random bytes, n}
//   {hash a password, password length, password}
//   {check a password, password length, password, stored length, stored hash text}
// Its CryptoReply: {status 0, payload length, payload}: the random bytes; the
// new PasswordHashText; for a check {1 when it matched else 0, 1 when the
// hash should be renewed else 0}. A request the service cannot serve gets no
// reply at all.
#pragma once

#include <cstdint>

namespace vh {

inline constexpr uint64_t kRandomRequestBytes = 16;
inline constexpr uint64_t kRandomReplyHeadBytes = 16;
inline constexpr uint64_t kRandomBytesMax = 4'096;

enum CryptoRequestOp : uint64_t {
  kCryptoRandomBytes = 0,
  kCryptoHashPassword = 1,
  kCryptoCheckPassword = 2,
};
// The op word and the count or password length word.
inline constexpr uint64_t kCryptoRequestHeadBytes = 16;
// The most the service takes as one request.
inline constexpr uint64_t kCryptoRequestBytesMax = 4'096;
// The status and payload length words, before the payload.
inline constexpr uint64_t kCryptoReplyHeadBytes = 16;
// The whole reply to a check.
inline constexpr uint64_t kCryptoCheckReplyBytes = kCryptoReplyHeadBytes + 16;

}  // namespace vh
