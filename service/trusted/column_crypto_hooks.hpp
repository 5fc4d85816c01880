// The bridge's hooks into the column encryption: which statements carry
// encrypted parameters and cells, and the sealing and opening of one value.
// The stored form is "v1:" and the base64 of nonce, tag and AES-256-GCM
// ciphertext under the database key, bound to its table and column.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

// Start-up, once: both plaintext limit words, the registry and the map.
int64_t init_column_crypto_map(const Memory& m);

// Seals length plaintext bytes at text for the encrypted column `column`;
// leaves the stored text in the crypto window's output and answers its
// length, or a negative value when it cannot be sealed.
int64_t encrypt_param(const Memory& m, uint64_t area, uint64_t text, uint64_t length, uint64_t column);

// Opens the stored text at text; leaves the plaintext in the window's output
// and answers its length, or a negative value when it cannot be opened.
int64_t decrypt_cell(const Memory& m, uint64_t area, uint64_t text, uint64_t length, uint64_t column);

}  // namespace vh
