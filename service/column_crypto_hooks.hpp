// The bridge's hooks into the column encryption: which statements carry
// encrypted parameters and cells, and the sealing and opening of one value.
//
// Until the column encryption is built, these hooks mark no column as
// encrypted (every QueryCryptoMap entry stays zero) and refuse to seal or open
// anything, so no value can pass through an encrypted column in the clear.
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
