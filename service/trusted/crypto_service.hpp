// The crypto service: random bytes, a new password hash and a password check,
// each asked for with one CryptoRequest delivered in one or more appends and
// answered with one CryptoReply. A request it cannot serve gets no reply.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "host/api/crypto_records.hpp"

namespace vh {


// The crypto service's state word.
inline constexpr uint64_t kCryptoCollecting = 0;
inline constexpr uint64_t kCryptoReplyWaiting = 1;
inline constexpr uint64_t kCryptoReplyDelivered = 2;

// Appends count bytes at source to the pending request; count, or -1.
int64_t crypto_request_append(const Memory& m, uint64_t source, int64_t count, uint64_t area);
// Runs the pending request once and copies its reply to dest: the reply
// length; 0 when it was already delivered; -1 when nothing is pending, the
// request was refused or dest is too small.
int64_t crypto_response_take(const Memory& m, uint64_t dest, uint64_t capacity, uint64_t area);
// Serves the pending request into the response buffer: the reply length, or -1.
int64_t crypto_run_request(const Memory& m, uint64_t area, uint64_t random_channel, uint64_t key_channel);

// The same as append and take, with a negative result turned into abort_trap.
int64_t crypto_request_or_abort(const Memory& m, uint64_t source, int64_t count, uint64_t area);
int64_t crypto_response_or_abort(const Memory& m, uint64_t dest, uint64_t capacity, uint64_t area);

// Forgets whatever an earlier request or job left pending, waiting or in the
// window; the main loop calls it before every request and every job.
void crypto_service_reset(const Memory& m, uint64_t area);

// Builds a hash (stored_length ignored) or check request for the password,
// and for a check the stored hash, in the request area of `capacity` bytes at
// `at`, and answers its length. A request that would not fit the area is a
// bounds fault, never a write past it.
uint64_t write_password_request(const Memory& m, uint64_t at, uint64_t capacity, uint64_t operation,
                                uint64_t password, uint64_t password_length, uint64_t stored,
                                uint64_t stored_length);

}  // namespace vh
