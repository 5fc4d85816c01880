// The crypto window's helpers that the column encryption and the crypto
// service share (the bridge's own entry points are in column_crypto_hooks.hpp).
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

// Writes "$pbkdf2-sha256$", "v1:" and the additional-data label into the
// window's fixed-text fields; done before every use of the worker.
int64_t init_crypto_texts(const Memory& window);
// Copies the names and lengths of EncryptedColumn `column` from the registry
// of the service area at `area` into the window; -1 for an index past the six.
int64_t select_encrypted_column(const Memory& m, uint64_t area, const Memory& window, uint64_t column);
// Zeroes the window's column input and the name fields.
int64_t wipe_field_buffers(const Memory& window);

}  // namespace vh
