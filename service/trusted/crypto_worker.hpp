// The crypto worker: hashing and checking a password, sealing and opening one
// column value. Every operation takes the crypto window as its memory (all
// offsets are window offsets), reads its inputs from the window's fields and
// leaves its result there; it keeps nothing between calls.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

enum CryptoWorkerOp : uint64_t {
  kWorkerHashPassword = 1,
  kWorkerVerifyPassword = 2,
  kWorkerEncryptColumn = 3,
  kWorkerDecryptColumn = 4,
};
inline constexpr int64_t kWorkerUnknownOperation = -100;

inline constexpr uint64_t kPasswordHashIterations = 600'000;
inline constexpr uint64_t kMaxHashIterations = 2'000'000;
inline constexpr uint64_t kPasswordSaltSize = 16;
inline constexpr uint64_t kPasswordHashSize = 32;
inline constexpr uint64_t kMaxPasswordLength = 1'024;
inline constexpr uint64_t kMaxStoredHashLength = 256;
inline constexpr uint64_t kMaxColumnPlaintext = 4'096;
inline constexpr uint64_t kMinSealedText = 43;    // "v1:" and the base64 of nonce and tag
inline constexpr uint64_t kMaxSealedText = 5'600;
inline constexpr uint64_t kMaxColumnNameLength = 64;

// The operation named by the window's operation field; -100 for any other value.
int64_t crypto_worker_dispatch(const Memory& w, uint64_t random_channel, uint64_t key_channel);

// The PasswordHashText's length in the output, or -1 (password), -2
// (iterations), -3 (short random read).
int64_t worker_hash_password(const Memory& w, uint64_t random_channel);
// 0 with match and needs-rehash written, or -1 to -7 for a request or stored
// text that cannot be checked.
int64_t worker_verify_password(const Memory& w);
// The EncryptedColumnText's length in the output, or -1 to -6.
int64_t worker_encrypt_column(const Memory& w, uint64_t random_channel, uint64_t key_channel);
// The plaintext's length in the output, or -1 to -7.
int64_t worker_decrypt_column(const Memory& w, uint64_t key_channel);

// The additional data of the current column in its area: the label, the
// lowered table name, a line feed and the lowered column name; -1 for a name
// byte above 127 or a name longer than its field.
int64_t build_column_aad(const Memory& w, uint64_t table_length, uint64_t column_length);
// The bytes decoded from stored-hash positions [start, end) into dest, or -1
// when the segment is empty or not in canonical padded standard base64.
int64_t decode_hash_segment(const Memory& w, uint64_t start, uint64_t end, uint64_t dest);
// The first stored-hash position in [start, end) holding "$"; end when none.
uint64_t find_dollar(const Memory& w, uint64_t start, uint64_t end);
uint64_t write_decimal_u64(const Memory& w, uint64_t dest, uint64_t value);

}  // namespace vh
